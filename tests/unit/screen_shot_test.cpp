// Screenshots: the size that is sent, the JPEG's exact header and its data URL.

#include <gmock/gmock.h>

#include <QByteArray>

#include "desktop/jpeg_encoder.h"
#include "desktop/screen_shot.h"
#include "platform/fake/scripted_screen_grabber.h"

namespace quillon {
namespace {

TEST(ScreenShotTest, LargeMonitorsAreSentAtTheirLogicalSize) {
  struct Case {
    int width, height, dpi;
    ImageSize expected;
  };
  const Case cases[] = {
      {1920, 1080, 144, {1920, 1080}},  // below both limits, whatever the DPI
      {2560, 1999, 192, {2560, 1999}},
      {3499, 1999, 192, {3499, 1999}},
      {1600, 2000, 96, {1600, 2000}},  // exactly 2000 high: resized, to the same size
      {1600, 2000, 120, {1280, 1600}},
      {3500, 1000, 96, {3500, 1000}},  // exactly 3500 wide
      {3500, 1000, 144, {2333, 667}},  // 2333.33 and 666.67
      {3840, 2160, 120, {3072, 1728}},
      {3840, 2160, 144, {2560, 1440}},
      {3840, 2160, 96, {3840, 2160}},
      {3000, 2001, 192, {1500, 1001}},  // 1000.5 rounds away from zero
      {3840, 2160, 0, {3840, 2160}},    // no DPI reported: taken as 96
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bestImageSize(c.width, c.height, c.dpi), c.expected)
        << c.width << "x" << c.height << " at " << c.dpi;
  }

  platform::ScriptedScreenGrabber grabber(3840, 2160, 144);
  const auto shot = capture(grabber);
  EXPECT_EQ(shot->width, 3840);
  EXPECT_EQ(shot->toBestImage().size(), QSize(2560, 1440));
}

TEST(ScreenShotTest, TheJpegHasTheJfifHeaderAndItsDataUrlTheSameBytes) {
  platform::ScriptedScreenGrabber grabber(64, 48, 96);
  const auto shot = capture(grabber);
  const std::string& jpeg = shot->toJpgBuffer();
  // Start of image, APP0 "JFIF" 1.1, aspect 1:1 without units, no thumbnail, and the next
  // marker straight after it (no other metadata).
  const std::string header(
      "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF", 21);
  EXPECT_EQ(jpeg.substr(0, header.size()), header);
  EXPECT_NE(static_cast<uint8_t>(jpeg[21]), 0xE1) << "no EXIF";
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");

  const std::string url = shot->toJpgBase64();
  EXPECT_THAT(url, testing::StartsWith("data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/"));
  EXPECT_EQ(url.find('\n'), std::string::npos);
  const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(url.substr(23)),
                                                    QByteArray::AbortOnBase64DecodingErrors);
  EXPECT_EQ(decoded.toStdString(), jpeg);
}

TEST(ScreenShotTest, TheFourthByteOfAPixelPlaysNoPartAndSamplingIsFull) {
  platform::ScriptedScreenGrabber grabber(32, 16, 96);
  auto screen = grabber.grab();
  const std::string first = encodeJpeg(screen.pixels.data(), 32, 16, 32 * 4);
  for (size_t i = 3; i < screen.pixels.size(); i += 4) screen.pixels[i] = 0x00;
  EXPECT_EQ(encodeJpeg(screen.pixels.data(), 32, 16, 32 * 4), first);

  // The start-of-frame marker (baseline, FFC0) gives every component 1x1 sampling.
  const size_t sof = first.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  ASSERT_EQ(static_cast<uint8_t>(first[sof + 9]), 3) << "three components";
  for (int component = 0; component < 3; ++component)
    EXPECT_EQ(static_cast<uint8_t>(first[sof + 11 + component * 3]), 0x11);
  EXPECT_EQ(first.find("\xFF\xC2"), std::string::npos) << "not progressive";
}

TEST(ScreenShotTest, AGrabWithTooFewPixelsIsAnError) {
  EXPECT_THROW(WindowsScreenShot(platform::GrabbedScreen{100, 100, 96, std::vector<uint8_t>(10)}),
               std::runtime_error);
  EXPECT_THROW(WindowsScreenShot(platform::GrabbedScreen{0, 100, 96, {}}), std::runtime_error);
}

}  // namespace
}  // namespace quillon
