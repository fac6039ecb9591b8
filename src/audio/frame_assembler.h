#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "audio/audio_types.h"

namespace quillon {

// Fills 1024-sample frames from chunks of any length and hands each full frame to the sink
// as a copy; the frame buffer is reused. Samples of a partly filled frame are never emitted.
class FrameAssembler {
 public:
  using Sink = std::function<void(std::vector<float> frame)>;
  explicit FrameAssembler(Sink sink) : sink_(std::move(sink)) {}

  void appendBufferData(std::span<const float> chunk);
  size_t fillIndex() const { return fill_; }

 private:
  Sink sink_;
  std::array<float, frameLength> frame_{};
  size_t fill_ = 0;
};

}  // namespace quillon
