#include <gmock/gmock.h>

#include <QImage>

#include "ui/qr_code.h"
#include "ui/sound_meter.h"

namespace quillon {
namespace {

// The number of rows, from the bottom, whose middle pixel is the bar's green.
int greenRows(const QImage& image) {
  int rows = 0;
  for (int y = image.height() - 1; y >= 0; --y) {
    if (image.pixel(image.width() / 2, y) == SoundMeter::barColor) ++rows;
  }
  return rows;
}

TEST(SoundMeterTest, TheBarGrowsFromTheBottomToTheLevel) {
  const std::pair<double, int> table[] = {{0, 0}, {50, 15}, {100, 30}, {130, 30}};
  for (const auto& [value, rows] : table) {
    SoundMeter meter;
    meter.setValue(value);
    QImage image(meter.size(), QImage::Format_ARGB32);
    meter.render(&image);
    EXPECT_EQ(greenRows(image), rows) << value;
    if (rows < 30) {
      EXPECT_EQ(image.pixel(5, 0), SoundMeter::backgroundColor) << value;
    }
    if (rows > 0) {
      EXPECT_EQ(image.pixel(0, 29), SoundMeter::barColor);
    }
  }
}

TEST(QrCodeTest, ASquareWithAQuietMarginOnTransparent) {
  const QImage image = makeQrImage("host1.local:1357;192.168.1.5:1357");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(200, 200));
  int black = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      const QRgb pixel = image.pixel(x, y);
      const bool margin = x < 10 || y < 10 || x >= 190 || y >= 190;
      if (margin) {
        ASSERT_EQ(qAlpha(pixel), 0) << x << "," << y;
      }
      if (qAlpha(pixel) == 255 && qRed(pixel) == 0) ++black;
    }
  }
  EXPECT_GT(black, 180 * 180 / 4);
  EXPECT_LT(black, 180 * 180 * 3 / 4);
  // The three finder patterns: dark corners of the symbol.
  EXPECT_EQ(qAlpha(image.pixel(11, 11)), 255);
  EXPECT_EQ(qAlpha(image.pixel(188, 11)), 255);
  EXPECT_EQ(qAlpha(image.pixel(11, 188)), 255);
}

TEST(QrCodeTest, TextTooLongGivesNoImage) {
  EXPECT_TRUE(makeQrImage(QString(8000, QChar('x'))).isNull());
}

}  // namespace
}  // namespace quillon
