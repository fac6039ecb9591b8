#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_types.h"
#include "audio/capture_loop.h"
#include "core/port.h"
#include "core/worker_thread.h"
#include "platform/audio_backend.h"

namespace quillon {

// Service to capture thread.
struct AudioDeviceInitEvent {
  AudioDevice device;
  AudioConfig config;
};
struct AudioDeviceStopEvent {};
using CaptureThreadMessage = std::variant<AudioDeviceInitEvent, AudioDeviceStopEvent>;

// Capture thread to service.
struct AudioDeviceErrorEvent {
  int32_t code = 0;
  std::string message;
};
// One frame of a device: 1024 samples of 16 kHz mono float, and a copy of the device.
struct AudioDataEvent {
  std::vector<float> data;
  AudioDevice device;
};
// The thread's first message is its own port.
using CaptureThreadReport =
    std::variant<Port<CaptureThreadMessage>, AudioDataEvent, AudioDeviceErrorEvent>;

// The capture thread's body: posts its port, waits for the init message, then runs the
// capture loop, handling messages during the loop's pauses. A stop message ends the loop
// within one cycle; a failed step is reported (AudioDeviceErrorEvent) and ends the thread;
// any other failure ends the thread silently. Never throws.
void runCaptureThread(Port<CaptureThreadReport> service,
                      std::shared_ptr<platform::AudioBackend> backend, StopFlag forced,
                      CaptureLoopOptions options = {});

}  // namespace quillon
