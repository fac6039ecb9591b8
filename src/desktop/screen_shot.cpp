#include "desktop/screen_shot.h"

#include <cmath>
#include <stdexcept>

#include <QByteArray>

#include "desktop/jpeg_encoder.h"

namespace quillon {

const std::string& ScreenShot::toJpgBuffer() const {
  if (!jpeg_) {
    const QImage image = toBestImage();
    if (image.isNull()) throw std::runtime_error("the screenshot has no picture");
    // RGB32 keeps each pixel as blue, green, red, unused byte in memory (little endian),
    // which the encoder reads as BGRX.
    const QImage bgrx = image.format() == QImage::Format_RGB32
                            ? image
                            : image.convertToFormat(QImage::Format_RGB32);
    jpeg_ = encodeJpeg(bgrx.constBits(), bgrx.width(), bgrx.height(),
                       static_cast<int>(bgrx.bytesPerLine()));
  }
  return *jpeg_;
}

std::string ScreenShot::toJpgBase64() const {
  const std::string& jpeg = toJpgBuffer();
  const QByteArray base64 =
      QByteArray::fromRawData(jpeg.data(), static_cast<qsizetype>(jpeg.size())).toBase64();
  return "data:image/jpeg;base64," + base64.toStdString();
}

WindowsScreenShot::WindowsScreenShot(platform::GrabbedScreen screen)
    : ScreenShot(screen.width, screen.height), dpi(screen.dpi), pixels_(std::move(screen.pixels)) {
  if (width <= 0 || height <= 0 ||
      pixels_.size() < static_cast<size_t>(width) * bytesPerPixel * height) {
    throw std::runtime_error("the grabbed screen of " + std::to_string(width) + "x" +
                             std::to_string(height) + " has " + std::to_string(pixels_.size()) +
                             " bytes of pixels");
  }
}

QImage WindowsScreenShot::toImage() const {
  return QImage(pixels_.data(), width, height, width * bytesPerPixel, QImage::Format_RGB32);
}

ImageSize bestImageSize(int width, int height, int dpi) {
  if (height < 2000 && width < 3500) return {width, height};
  // Divide, then multiply by 96, in double; std::round rounds halves away from zero.
  if (dpi <= 0) dpi = 96;  // a display that reports no DPI is taken at 100 %
  const auto logical = [dpi](int pixels) {
    return static_cast<int>(std::round(static_cast<double>(pixels) / dpi * 96.0));
  };
  return {logical(width), logical(height)};
}

QImage WindowsScreenShot::toBestImage() const {
  const ImageSize size = bestImageSize(width, height, dpi);
  if (size == ImageSize{width, height}) return toImage();
  // Qt's smooth transformation is bilinear filtering.
  return toImage().scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::unique_ptr<ScreenShot> capture(platform::ScreenGrabber& grabber) {
  return std::make_unique<WindowsScreenShot>(grabber.grab());
}

}  // namespace quillon
