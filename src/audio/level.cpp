/*
 * Measures the level of a block of float samples in decibels.
 */
#include "audio/level.h"

#include <cmath>

namespace quillon {

double getDbOf(std::span<const float> samples) {
  double sumOfSquares = 0;
  for (const float sample : samples) {
    const double value = sample;
    sumOfSquares += value * value;
  }
  if (sumOfSquares < 0.000001) return -100;
  const double rms = std::sqrt(sumOfSquares / static_cast<double>(samples.size()));
  // Dividing the natural logarithm by ln 10 gives log10, so rms 1 gives 0 dB and rms 0.1 gives -20
  // dB.
  return 20 * std::log(rms) / 2.302585092994046;
}

}  // namespace quillon
