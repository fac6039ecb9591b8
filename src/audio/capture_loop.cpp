#include "audio/capture_loop.h"

#include <algorithm>
#include <array>
#include <thread>

#include "audio/frame_assembler.h"
#include "audio/resample.h"

namespace quillon {

namespace {

int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void pollCaptureEndpoint(platform::CaptureEndpoint& endpoint,
                         const std::function<void(std::vector<float>)>& sink,
                         const std::function<bool()>& stopped, const CheckFunction& check,
                         const CaptureLoopOptions& options) {
  const auto now = options.nowMicros ? options.nowMicros : steadyMicros;
  const auto wait = options.wait ? options.wait : [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  FrameAssembler assembler(sink);
  const std::array<float, frameLength> zeros{};
  int64_t last = now();
  int64_t lastPacket =
      last - options.starvedAfterMicros - 1;  // silence from the start until data comes

  while (!stopped()) {
    int64_t elapsed = 0;
    while (true) {
      uint32_t packetLength = 0;
      check(endpoint.nextPacketSize(packetLength), "failed to get next packet size");
      const int64_t current = now();
      // A monotonic clock never goes back; the guard keeps a scripted one honest too.
      elapsed = std::max<int64_t>(0, (current - last) * relaySampleRate / 1000000);
      last = now();
      if (packetLength == 0) break;

      const void* data = nullptr;
      uint32_t frames = 0;
      uint32_t flags = 0;
      check(endpoint.getBuffer(data, frames, flags), "failed to get buffer");
      const auto samples = resampleAudioData(data, frames, endpoint.format());
      assembler.appendBufferData(samples);
      endpoint.releaseBuffer(frames);  // its result is not used
      lastPacket = last;
    }
    // Silence stands in for time in which the device delivered nothing (a loopback of an
    // output that plays nothing). While packets keep coming, a poll that finds none only
    // means the next packet is still on its way: filling that time too would add samples
    // the device delivers a moment later, run ahead of real time and cut gaps into the audio.
    const bool starved = last - lastPacket > options.starvedAfterMicros;
    const auto silence = starved ? static_cast<size_t>(std::min<int64_t>(
                                       elapsed, static_cast<int64_t>(options.silenceCap)))
                                 : size_t{0};
    if (silence > 0) {
      assembler.appendBufferData(
          std::span<const float>(zeros.data(), std::min(silence, zeros.size())));
    }
    wait(options.pause);
  }
}

void listenToAudioDevice(const AudioDevice& device,
                         const std::function<void(std::vector<float>)>& sink,
                         const std::function<bool()>& stopped, const CheckFunction& check,
                         const AudioConfig&, platform::AudioBackend& backend,
                         CaptureLoopOptions options) {
  auto endpoint = backend.openCapture(device, check);
  pollCaptureEndpoint(*endpoint, sink, stopped, check, options);
}

}  // namespace quillon
