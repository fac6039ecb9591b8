/*
 * Renders SoundMeter and the QR image into QImages and checks their pixels. Also tests the tray
 * side: HideNotificationRule rate-limits hide notifications by the time between calls. Tray builds
 * a four-item menu whose actions emit the show, hide and exit signals.
 */
#include <gmock/gmock.h>

#include <QImage>

#include "ui/qr_code.h"
#include "ui/sound_meter.h"

namespace quillon {
namespace {

// The number of rows, from the bottom, whose middle pixel is the bar's green.
int greenRows(const QImage& image) {
  int rows = 0;
  // Every row is checked, not just a bottom run, so stray green rows higher up would also be
  // counted.
  for (int y = image.height() - 1; y >= 0; --y) {
    if (image.pixel(image.width() / 2, y) == SoundMeter::barColor) ++rows;
  }
  return rows;
}

TEST(SoundMeterTest, TheBarGrowsFromTheBottomToTheLevel) {
  // 50 gives 15 rows and 100 gives 30, so rows grow in proportion to the value; 130 is capped at
  // the full 30.
  const std::pair<double, int> table[] = {{0, 0}, {50, 15}, {100, 30}, {130, 30}};
  for (const auto& [value, rows] : table) {
    SoundMeter meter;
    meter.setValue(value);
    QImage image(meter.size(), QImage::Format_ARGB32);
    meter.render(&image);
    EXPECT_EQ(greenRows(image), rows) << value;
    if (rows < 30) {
      // Unless the bar is full, the top row is still background.
      EXPECT_EQ(image.pixel(5, 0), SoundMeter::backgroundColor) << value;
    }
    if (rows > 0) {
      // Any nonzero level also colours the left edge of row 29.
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
      // A 10-pixel margin on each side of the 200-pixel square must be fully transparent, leaving
      // a 180x180 symbol area.
      const bool margin = x < 10 || y < 10 || x >= 190 || y >= 190;
      if (margin) {
        ASSERT_EQ(qAlpha(pixel), 0) << x << "," << y;
      }
      if (qAlpha(pixel) == 255 && qRed(pixel) == 0) ++black;
    }
  }
  // Dark pixels must cover between a quarter and three quarters of that area: more than 8100 and
  // fewer than 24300.
  EXPECT_GT(black, 180 * 180 / 4);
  EXPECT_LT(black, 180 * 180 * 3 / 4);
  // The three finder patterns: dark corners of the symbol.
  EXPECT_EQ(qAlpha(image.pixel(11, 11)), 255);
  EXPECT_EQ(qAlpha(image.pixel(188, 11)), 255);
  EXPECT_EQ(qAlpha(image.pixel(11, 188)), 255);
}

TEST(QrCodeTest, TextTooLongGivesNoImage) {
  // 8000 characters exceed the largest QR symbol's capacity, so a null image is returned.
  EXPECT_TRUE(makeQrImage(QString(8000, QChar('x'))).isNull());
}

}  // namespace
}  // namespace quillon

#include <QMenu>

#include "ui/tray.h"

namespace quillon {
namespace {

TEST(HideNotificationRuleTest, AtMostOneNotificationAMinute) {
  HideNotificationRule rule;
  const QDateTime start = QDateTime::currentDateTime();
  EXPECT_TRUE(rule.shouldNotify(start)) << "the first hide always notifies";
  EXPECT_FALSE(rule.shouldNotify(start.addSecs(30)));
  EXPECT_FALSE(rule.shouldNotify(start.addSecs(59)));
  // The limit counts from 61 s, the last notice, not from the start.
  EXPECT_TRUE(rule.shouldNotify(start.addSecs(61))) << "counted from the last notification";
  // 59 seconds after the last notice is still inside the minute.
  EXPECT_FALSE(rule.shouldNotify(start.addSecs(61 + 59)));
  EXPECT_TRUE(rule.shouldNotify(start.addSecs(61 + 70)));
  // A clock set back is counted by its distance, sign ignored.
  EXPECT_TRUE(rule.shouldNotify(start.addSecs(-300)));
}

TEST(TrayTest, MenuItemsInOrderAndTheirSignals) {
  Tray tray;
  int shows = 0, hides = 0, exits = 0;
  QObject::connect(&tray, &Tray::showWindowRequested, [&] { ++shows; });
  QObject::connect(&tray, &Tray::hideWindowRequested, [&] { ++hides; });
  QObject::connect(&tray, &Tray::exitRequested, [&] { ++exits; });
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tray.setUp());  // no tray host offscreen: it says so and goes on
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("No system tray"));
  const auto actions = tray.menu().actions();
  // Two items, a separator, then the exit item, in this order.
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "打开窗口");
  EXPECT_EQ(actions[1]->text(), "隐藏窗口");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "退出");
  // Triggering every action, separator included, must emit each signal exactly once.
  for (auto* action : actions) action->trigger();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(tray.toolTip(), "Quillon\n单击打开");
}

}  // namespace
}  // namespace quillon
