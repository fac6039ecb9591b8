/*
 * Converts a raw capture packet to mono floats at the relay rate. Interleaved samples are first
 * averaged across channels, one value per frame. The result is then reduced by averaging the
 * source samples that fall in each window of `ratio` samples.
 */
#include "audio/resample.h"

#include <cstring>
#include <stdexcept>

#include "core/logger.h"

namespace quillon {

namespace {

template <class Sample>
void downMix(const void* data, uint32_t frameCount, uint16_t channels, double scale,
             std::vector<float>& mono) {
  const auto* samples = static_cast<const unsigned char*>(data);
  for (uint32_t f = 0; f < frameCount; ++f) {
    double sum = 0;
    for (uint16_t c = 0; c < channels; ++c) {
      Sample value;
      // The sample is copied out byte by byte, so the packet buffer needs no particular alignment
      // for Sample.
      std::memcpy(&value, samples + (static_cast<size_t>(f) * channels + c) * sizeof(Sample),
                  sizeof value);
      sum += static_cast<double>(value);
    }
    double mean = sum / channels;
    if (scale != 1.0) mean /= scale;
    mono[f] = static_cast<float>(mean);
  }
}

}  // namespace

std::vector<float> resampleAudioData(const void* data, uint32_t frameCount,
                                     const WaveFormat& format) {
  const bool isFloat =
      (format.formatTag == 3 || format.formatTag == 0xFFFE) && format.bitsPerSample == 32;
  const bool isPcm16 = format.formatTag == 1 && format.bitsPerSample == 16;
  if ((!isFloat && !isPcm16) || format.channels == 0 || format.samplesPerSec == 0) {
    logger().error("windows error unsupprted audio format: " + std::to_string(format.formatTag));
    throw std::runtime_error("Unsupported audio format");
  }

  std::vector<float> mono(frameCount);
  if (isFloat) {
    downMix<float>(data, frameCount, format.channels, 1.0, mono);
  } else {
    downMix<int16_t>(data, frameCount, format.channels, 32768.0, mono);
  }

  // For example, 48000 Hz gives a ratio of 3, so 480 frames become 160 outputs, each the mean of 3
  // samples.
  const double ratio = static_cast<double>(format.samplesPerSec) / relaySampleRate;
  const auto outLength = static_cast<size_t>(frameCount / ratio);
  std::vector<float> out(outLength);
  double pos = 0.0;
  size_t j = 0;
  // The window count `count` is never zero: k starts at floor(pos), which is below both `next` and
  // frameCount.
  while (pos < frameCount && j < outLength) {
    auto k = static_cast<size_t>(pos);
    const double next = pos + ratio;
    double sum = 0;
    size_t count = 0;
    // With a fractional ratio a boundary sample can fall in two windows. At 44100 Hz (ratio
    // 2.75625) the first window takes samples 0–2 and the second takes 2–5.
    for (; static_cast<double>(k) < next && k < frameCount; ++k) {
      sum += static_cast<double>(mono[k]);
      ++count;
    }
    out[j++] = static_cast<float>(sum / static_cast<double>(count));
    pos = next;
  }
  return out;
}

}  // namespace quillon
