#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "platform/screen_grabber.h"

namespace quillon {

// One captured monitor, ready to be sent and stored as a JPEG.
class ScreenShot {
 public:
  ScreenShot(int width, int height) : width(width), height(height) {}
  virtual ~ScreenShot() = default;

  // The picture that is encoded: the monitor itself, or scaled down when it is large.
  virtual QImage toBestImage() const = 0;
  // The JPEG file of `toBestImage()`; encoded once, later calls give the same bytes.
  const std::string& toJpgBuffer() const;
  // "data:image/jpeg;base64," and the Base64 text of `toJpgBuffer()`.
  std::string toJpgBase64() const;

  const int width;
  const int height;

 private:
  mutable std::optional<std::string> jpeg_;
};

// A monitor as the platforms grab it: BGRX rows top to bottom and its DPI (the Windows
// grab's layout, which the X11 grab delivers as well).
class WindowsScreenShot : public ScreenShot {
 public:
  explicit WindowsScreenShot(platform::GrabbedScreen screen);

  // A picture over `pixels` (blue, green, red, unused byte), sharing them.
  QImage toImage() const;
  QImage toBestImage() const override;

  const std::vector<uint8_t>& pixels() const { return pixels_; }
  const int dpi;
  static constexpr int bytesPerPixel = 4;

 private:
  std::vector<uint8_t> pixels_;
};

// The size `toBestImage()` gives a monitor: unchanged below 2000 high and 3500 wide, else
// its size in logical pixels (size / dpi × 96, rounded half away from zero).
struct ImageSize {
  int width;
  int height;
  bool operator==(const ImageSize&) const = default;
};
ImageSize bestImageSize(int width, int height, int dpi);

// Grabs the monitor under the pointer.
std::unique_ptr<ScreenShot> capture(platform::ScreenGrabber& grabber);

}  // namespace quillon
