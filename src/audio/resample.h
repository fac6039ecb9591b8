#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_types.h"

namespace quillon {

// Turns one packet (frameCount frames of format.channels interleaved samples) into mono
// float samples at 16000 a second: channels averaged (16-bit PCM scaled by 1/32768), then each
// output sample the mean of the source samples in its window, windows stepped by repeated
// addition of the rate ratio. Accepts 32-bit float (tag 3 or extensible 0xFFFE) and 16-bit
// PCM (tag 1); anything else is logged and throws std::runtime_error("Unsupported audio format").
std::vector<float> resampleAudioData(const void* data, uint32_t frameCount,
                                     const WaveFormat& format);

}  // namespace quillon
