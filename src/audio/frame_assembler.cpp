#include "audio/frame_assembler.h"

#include <algorithm>

namespace quillon {

void FrameAssembler::appendBufferData(std::span<const float> chunk) {
  // A chunk longer than one frame is taken a frame's worth at a time, so it neither
  // overflows the frame nor loses samples.
  while (!chunk.empty()) {
    const size_t room = frameLength - fill_;
    const size_t take = std::min(room, chunk.size());
    std::copy_n(chunk.begin(), take, frame_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ += take;
    chunk = chunk.subspan(take);
    if (fill_ == frameLength) {
      fill_ = 0;
      sink_(std::vector<float>(frame_.begin(), frame_.end()));
    }
  }
}

}  // namespace quillon
