#pragma once

#include <QImage>
#include <QString>

namespace quillon {

// A QR code of the text as an image of size x size pixels with a quiet margin on every side:
// the smallest symbol version that holds the text, error correction L, square black modules
// on a transparent background. A null image when the text cannot be encoded.
QImage makeQrImage(const QString& text, int size = 200, int margin = 10);

}  // namespace quillon
