#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace quillon::test {

// The strength of one frequency in a block of 16 kHz samples (Goertzel), relative to the
// block's energy: near 1 for a pure tone of that frequency, near 0 without it.
inline double toneShare(const std::vector<float>& samples, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / 16000;
  double s1 = 0, s2 = 0, energy = 0;
  for (float x : samples) {
    const double s = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
    energy += static_cast<double>(x) * x;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return energy > 0 ? power / (energy * static_cast<double>(samples.size()) / 2) : 0;
}

}  // namespace quillon::test
