#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "audio/audio_types.h"
#include "platform/audio_backend.h"

namespace quillon {

struct CaptureLoopOptions {
  std::chrono::milliseconds pause{12};
  size_t silenceCap = 1024;
  // Silence is added only after this long without a packet: twice the 50 ms device buffer,
  // so that a fragment arriving a little late is not taken for silence.
  int64_t starvedAfterMicros = 100000;
  // Monotonic microseconds; tests give a scripted clock.
  std::function<int64_t()> nowMicros;
  // Waits out the pause; the capture thread handles its messages meanwhile.
  std::function<void(std::chrono::milliseconds)> wait;
};

// Opens the device through the backend, then polls it until `stopped()` is true: every
// waiting packet is converted and added to the frame being filled; when none is waiting and
// none came for longer than the device buffer, silence for the time since the previous query
// (capped at 1024 samples), so frames follow real time even when nothing plays. Each full
// 1024-sample frame goes to `sink`. Failed steps go through `check`, which throws and so ends the
// loop.
void listenToAudioDevice(const AudioDevice& device,
                         const std::function<void(std::vector<float>)>& sink,
                         const std::function<bool()>& stopped, const CheckFunction& check,
                         const AudioConfig& config, platform::AudioBackend& backend,
                         CaptureLoopOptions options = {});

// The polling part alone, over an endpoint that is already open.
void pollCaptureEndpoint(platform::CaptureEndpoint& endpoint,
                         const std::function<void(std::vector<float>)>& sink,
                         const std::function<bool()>& stopped, const CheckFunction& check,
                         const CaptureLoopOptions& options);

}  // namespace quillon
