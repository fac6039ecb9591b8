#include "ui/qr_code.h"

#include <memory>

#include <QPainter>
#include <qrencode.h>

namespace quillon {

namespace {
struct QrDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
}  // namespace

QImage makeQrImage(const QString& text, int size, int margin) {
  const QByteArray utf8 = text.toUtf8();
  std::unique_ptr<QRcode, QrDeleter> code(
      QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L));
  if (!code) return {};
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  const int modules = code->width;
  const double cell = static_cast<double>(size - 2 * margin) / modules;
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if (code->data[y * modules + x] & 1) {
        painter.drawRect(QRectF(margin + x * cell, margin + y * cell, cell, cell));
      }
    }
  }
  return image;
}

}  // namespace quillon
