// Conversion of one 10 ms packet as an endpoint in shared mode delivers it by default
// (48 kHz stereo), and the level of one frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/level.h"
#include "audio/resample.h"

namespace {

using namespace quillon;

// Ten milliseconds at 48000 Hz is 480 frames; with two interleaved channels that is 960 floats. A
// sine with a 0.01 rad step gives the converter varying, non-zero data.
void BM_ResampleFloatStereo48k(benchmark::State& state) {
  std::vector<float> packet(480 * 2);
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = std::sin(static_cast<float>(i) * 0.01f);
  const WaveFormat format{3, 2, 48000, 32};
  for (auto _ : state) {
    // The count passed is frames (480), not the 960 samples in the buffer.
    auto out = resampleAudioData(packet.data(), 480, format);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ResampleFloatStereo48k)->Unit(benchmark::kMicrosecond);

// Ten milliseconds at 44100 Hz is 441 frames, or 882 interleaved int16 values. Amplitude 10000
// stays well inside the int16 range of ±32767.
void BM_ResamplePcm16Stereo44k(benchmark::State& state) {
  std::vector<int16_t> packet(441 * 2);
  for (size_t i = 0; i < packet.size(); ++i)
    packet[i] = static_cast<int16_t>(10000 * std::sin(static_cast<float>(i) * 0.01f));
  const WaveFormat format{1, 2, 44100, 16};
  for (auto _ : state) {
    auto out = resampleAudioData(packet.data(), 441, format);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ResamplePcm16Stereo44k)->Unit(benchmark::kMicrosecond);

// A 10 ms mono packet at 16000 Hz (160 frames), the case the name calls pass-through.
void BM_RelayFormatPassThrough(benchmark::State& state) {
  std::vector<float> packet(160, 0.25f);
  const WaveFormat format{3, 1, 16000, 32};
  for (auto _ : state) {
    auto out = resampleAudioData(packet.data(), 160, format);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RelayFormatPassThrough)->Unit(benchmark::kMicrosecond);

void BM_LevelOfAFrame(benchmark::State& state) {
  std::vector<float> frame(1024);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = std::sin(static_cast<float>(i) * 0.05f);
  // The level of the same 1024 samples is taken on every iteration.
  for (auto _ : state) benchmark::DoNotOptimize(getDbOf(frame));
}
BENCHMARK(BM_LevelOfAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
