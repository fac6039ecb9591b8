#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// Encodes 4-byte BGRX pixels (the fourth byte ignored) as a baseline JPEG of quality 80
// with all three components at full resolution, a JFIF 1.1 header (aspect 1:1, no
// thumbnail) and no other metadata. `stride` is the bytes from one row to the next.
// Throws std::runtime_error when the encoder fails.
std::string encodeJpeg(const uint8_t* bgrx, int width, int height, int stride);

}  // namespace quillon
