#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <numeric>

#include "audio/capture_loop.h"
#include "audio/frame_assembler.h"
#include "audio/level.h"
#include "audio/resample.h"
#include "platform/fake/scripted_audio_backend.h"

namespace quillon {
namespace {

using testing::ElementsAre;
using testing::FloatEq;

std::vector<float> ramp(size_t count, float start = 0) {
  std::vector<float> values(count);
  std::iota(values.begin(), values.end(), start);
  return values;
}

struct Assembler : testing::Test {
  std::vector<std::vector<float>> frames;
  FrameAssembler assembler{
      [this](std::vector<float> frame) { frames.push_back(std::move(frame)); }};
};

TEST_F(Assembler, SevenChunksOf160CompleteAFrameWithTheFirst64OfTheSeventh) {
  for (int chunk = 0; chunk < 7; ++chunk)
    assembler.appendBufferData(ramp(160, static_cast<float>(chunk * 160)));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], ramp(1024));
  EXPECT_EQ(assembler.fillIndex(), 96u);
}

TEST_F(Assembler, AChunkAtIndex1023EmitsAfterOneSample) {
  assembler.appendBufferData(ramp(1023));
  EXPECT_TRUE(frames.empty());
  assembler.appendBufferData(ramp(1024, 5000));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][1022], 1022.0f);
  EXPECT_EQ(frames[0][1023], 5000.0f);
  EXPECT_EQ(assembler.fillIndex(), 1023u);
}

TEST_F(Assembler, ExactlyTheRestEmitsAndReturnsToZero) {
  assembler.appendBufferData(ramp(300));
  assembler.appendBufferData(ramp(724, 300));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], ramp(1024));
  EXPECT_EQ(assembler.fillIndex(), 0u);
}

TEST_F(Assembler, ChunksLongerThanAFrameAreNeitherLostNorOverflowing) {
  assembler.appendBufferData(ramp(1000));
  assembler.appendBufferData(ramp(3000, 1000));
  ASSERT_EQ(frames.size(), 3u);
  for (size_t f = 0; f < 3; ++f) EXPECT_EQ(frames[f], ramp(1024, static_cast<float>(f * 1024)));
  EXPECT_EQ(assembler.fillIndex(), 4000u - 3 * 1024);
}

WaveFormat floatFormat(uint16_t channels, uint32_t rate) {
  return {3, channels, rate, 32};
}

TEST(ResampleTest, Table) {
  struct Case {
    const char* name;
    std::vector<float> input;
    WaveFormat format;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"float mono 16 kHz", {0.5f, -0.25f}, floatFormat(1, 16000), {0.5f, -0.25f}},
      {"float stereo down-mix", {0.5f, 0.1f, -1.0f, 1.0f}, floatFormat(2, 16000), {0.3f, 0.0f}},
      {"extensible float", {0.5f, -0.25f}, {0xFFFE, 1, 16000, 32}, {0.5f, -0.25f}},
      {"40 kHz windows overlap", ramp(10), floatFormat(1, 40000), {1, 3, 6, 8}},
      {"8 kHz repeats", {0.25f, -0.5f}, floatFormat(1, 8000), {0.25f, 0.25f, -0.5f, -0.5f}},
      {"no frames", {}, floatFormat(1, 48000), {}},
  };
  for (const auto& c : cases) {
    const auto frames = static_cast<uint32_t>(c.input.size() / c.format.channels);
    const auto result = resampleAudioData(c.input.data(), frames, c.format);
    ASSERT_EQ(result.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < result.size(); ++i)
      EXPECT_FLOAT_EQ(result[i], c.expected[i]) << c.name << " at " << i;
  }
}

TEST(ResampleTest, SixteenBitPcmIsScaled) {
  const int16_t samples[] = {16384, -32768};
  EXPECT_THAT(resampleAudioData(samples, 2, {1, 1, 16000, 16}),
              ElementsAre(FloatEq(0.5f), FloatEq(-1.0f)));
  const int16_t stereo[] = {16384, 0, -32768, -32768};
  EXPECT_THAT(resampleAudioData(stereo, 2, {1, 2, 16000, 16}),
              ElementsAre(FloatEq(0.25f), FloatEq(-1.0f)));
}

TEST(ResampleTest, CommonRatesGiveTenMillisecondsOf160Samples) {
  const auto at48 = resampleAudioData(ramp(480).data(), 480, floatFormat(1, 48000));
  ASSERT_EQ(at48.size(), 160u);
  EXPECT_FLOAT_EQ(at48[0], 1.0f);  // mean of 0, 1, 2
  EXPECT_FLOAT_EQ(at48[1], 4.0f);  // mean of 3, 4, 5
  EXPECT_EQ(resampleAudioData(ramp(441).data(), 441, floatFormat(1, 44100)).size(), 160u);
}

TEST(ResampleTest, UnsupportedFormatsAreLoggedAndRejected) {
  const WaveFormat rejected[] = {{0xFFFE, 1, 16000, 16},
                                 {1, 1, 16000, 24},
                                 {1, 1, 16000, 32},
                                 {1, 1, 16000, 8},
                                 {3, 1, 16000, 64}};
  const float data[4] = {};
  for (const auto& format : rejected) {
    testing::internal::CaptureStdout();
    EXPECT_THAT([&] { resampleAudioData(data, 1, format); },
                testing::ThrowsMessage<std::runtime_error>("Unsupported audio format"));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, testing::HasSubstr("[E]"));
    EXPECT_THAT(log, testing::HasSubstr("\nwindows error unsupprted audio format: " +
                                        std::to_string(format.formatTag) + "\n"));
  }
}

TEST(LevelTest, DecibelsOfFullScale) {
  const std::pair<float, double> table[] = {
      {0.0f, -100.0}, {1.0f, 0.0}, {0.5f, -6.0206}, {0.00004f, -87.9588}, {0.00003f, -100.0}};
  for (const auto& [value, expected] : table) {
    const std::vector<float> frame(1024, value);
    EXPECT_NEAR(getDbOf(frame), expected, 0.001) << value;
  }
  EXPECT_EQ(getDbOf({}), -100.0);
}

// The polling loop over a scripted endpoint with a scripted clock: each pause moves the
// clock by 12 ms, and the test decides what arrives meanwhile.
struct Loop : testing::Test {
  platform::ScriptedCaptureEndpoint endpoint;
  int64_t clock = 0;
  int cycles = 0;
  std::vector<std::vector<float>> frames;
  std::function<void(int)> onPause = [](int) {};
  int stopAfter = 100;

  void run() {
    CaptureLoopOptions options;
    options.nowMicros = [this] { return clock; };
    options.wait = [this](std::chrono::milliseconds pause) {
      clock += std::chrono::duration_cast<std::chrono::microseconds>(pause).count();
      onPause(++cycles);
    };
    pollCaptureEndpoint(
        endpoint, [this](std::vector<float> f) { frames.push_back(std::move(f)); },
        [this] { return cycles >= stopAfter; },
        [](int32_t code, const std::string& message) {
          if (code < 0) throw WindowsException(code, message);
        },
        options);
  }
};

TEST_F(Loop, SilenceKeepsFramesComingAtTheRealTimeRate) {
  stopAfter = 1000;  // 12 s of 12 ms pauses
  run();
  // 192 samples of silence a cycle after the first: 999 x 192 samples = 187 frames.
  EXPECT_EQ(frames.size(), 999u * 192 / 1024);
  for (const auto& frame : frames) EXPECT_EQ(frame, std::vector<float>(1024, 0.0f));
}

TEST_F(Loop, PacketsAndSilenceFollowEachOtherInOrder) {
  onPause = [this](int cycle) {
    if (cycle == 1) {
      endpoint.queuePacket(std::vector<float>(160, 0.5f));
      endpoint.queuePacket(std::vector<float>(160, 0.25f));
    }
  };
  stopAfter = 24;  // the packets, then silence once nothing came for 100 ms
  run();
  ASSERT_GE(frames.size(), 1u);
  const auto& f = frames[0];
  // Silence counts only the time between the last two queries, and only once no packet came
  // for longer than the device buffer: the packets stand back to back, silence follows.
  EXPECT_EQ(f[0], 0.5f);
  EXPECT_EQ(f[159], 0.5f);
  EXPECT_EQ(f[160], 0.25f);
  EXPECT_EQ(f[319], 0.25f);
  EXPECT_EQ(f[320], 0.0f);
}

TEST_F(Loop, BurstyPacketsAreNotPaddedWithSilenceUntilTheyStop) {
  // 24 ms of audio every other 12 ms cycle, for 2 s: exactly real time, nothing to fill.
  onPause = [this](int cycle) {
    if (cycle % 2 == 0 && cycle <= 166) endpoint.queuePacket(std::vector<float>(384, 0.5f));
  };
  stopAfter = 166 + 5 + 100;  // then 1.2 s with no packets
  run();
  size_t audio = 0, silence = 0;
  for (const auto& frame : frames) {
    for (float sample : frame) (sample == 0.5f ? audio : silence) += 1;
  }
  EXPECT_EQ(audio, 83u * 384);
  // No silence inside the audio: between the first and the last packet sample, every sample
  // is a packet sample.
  std::vector<float> stream;
  for (const auto& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
  const auto first = std::find(stream.begin(), stream.end(), 0.5f);
  const auto last = std::find(stream.rbegin(), stream.rend(), 0.5f).base();
  ASSERT_NE(first, stream.end());
  EXPECT_EQ(std::count(first, last, 0.0f), 0);
  // After the device went quiet for longer than its buffer, silence follows real time.
  // 105 quiet cycles, the first nine (100 ms) without silence.
  EXPECT_NEAR(static_cast<double>(silence), (105.0 - 9) * 192, 2 * 1024);
}

TEST_F(Loop, AStopDropsThePartlyFilledFrame) {
  endpoint.queuePacket(std::vector<float>(700, 0.1f));
  stopAfter = 1;
  run();
  EXPECT_TRUE(frames.empty());
}

TEST_F(Loop, AFailedQueryEndsTheLoopThroughTheCheck) {
  onPause = [this](int cycle) {
    if (cycle == 3) endpoint.failFromNow(-2004287480);
  };
  try {
    run();
    FAIL() << "the loop should have ended through the check";
  } catch (const WindowsException& e) {
    EXPECT_EQ(e.code(), -2004287480);
    EXPECT_EQ(e.message(), "failed to get next packet size");
  }
  EXPECT_EQ(cycles, 3);
}

TEST(StreamFlagsTest, LoopbackOnlyForOutputs) {
  EXPECT_EQ(platform::streamFlagsFor(AudioDeviceType::input), 0x80000000u);
  EXPECT_EQ(platform::streamFlagsFor(AudioDeviceType::output), 0x80020000u);
}

}  // namespace
}  // namespace quillon
