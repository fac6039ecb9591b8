#pragma once

#include <span>

namespace quillon {

// The level of a block of samples in decibels of full scale: 20·log10(rms), or -100 when the
// sum of the squares is below 1e-6 (an empty block included).
double getDbOf(std::span<const float> samples);

}  // namespace quillon
