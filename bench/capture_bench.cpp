// Real capture through PulseAudio (run with PULSE_SERVER pointing at the test daemon of
// scripts/test-env.sh): the CPU that two capture threads use over 10 s, then the latency
// from a click written into the default sink to the captured frame that carries it.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "audio/capture_thread.h"
#include "core/mailbox.h"

namespace quillon::platform {
std::shared_ptr<AudioBackend> makePulseAudioBackend();
}

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

// User plus system time of the whole process, so it includes this thread's handling of the frames.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Receives what capture threads report, on the calling thread.
struct Service {
  Mailbox mailbox;
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, AudioDataEvent>> frames;
  std::vector<Port<CaptureThreadMessage>> threads;
  std::vector<std::string> errors;
  // Each capture thread first reports its port, then frames. The arrival time is taken when the
  // mailbox handles a report, so mailbox delay counts as latency.
  PortReceiver<CaptureThreadReport> receiver{
      mailbox.schedule(), [this](CaptureThreadReport& report) {
        const auto now = Clock::now();
        if (auto* port = std::get_if<Port<CaptureThreadMessage>>(&report)) {
          threads.push_back(*port);
        } else if (auto* frame = std::get_if<AudioDataEvent>(&report)) {
          std::lock_guard lock(mutex);
          frames.emplace_back(now, std::move(*frame));
        } else if (auto* error = std::get_if<AudioDeviceErrorEvent>(&report)) {
          errors.push_back(error->message);
        }
      }};
};

// Returns −1 for an empty list, so a run with no matches prints −1.0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  auto backend = platform::makePulseAudioBackend();
  Service service;
  std::vector<AudioDevice> devices;
  // Throws on any negative status code. Non-negative codes pass.
  const CheckFunction check = [](int32_t code, const std::string& message) {
    if (code < 0) throw WindowsException(code, message);
  };
  // Outputs are listed before inputs, so devices[0] is the default output. The click part below
  // depends on that order.
  for (auto type : {AudioDeviceType::output, AudioDeviceType::input}) {
    for (const auto& device : backend->listDevices(type, check)) {
      if (device.isDefault) devices.push_back(device);
    }
  }
  // Needs exactly one default of each kind.
  if (devices.size() != 2) {
    std::fprintf(stderr, "need a default output and a default input\n");
    return 1;
  }
  std::vector<WorkerThread> threads;
  for (size_t i = 0; i < devices.size(); ++i) {
    // Both threads share the same report port and backend.
    threads.emplace_back([port = service.receiver.port(), backend](StopFlag stop) {
      runCaptureThread(port, backend, stop);
    });
  }
  // Waits until both threads have sent their ports. Ports are paired with devices in arrival
  // order.
  while (service.threads.size() < devices.size())
    service.mailbox.runFor(std::chrono::milliseconds(10));
  for (size_t i = 0; i < devices.size(); ++i)
    service.threads[i].post(AudioDeviceInitEvent{devices[i], AudioConfig{}});
  // One second lets both streams start before anything is measured.
  service.mailbox.runFor(std::chrono::seconds(1));

  // 1. CPU of two capture threads (and this thread receiving their frames) over 10 s.
  {
    std::lock_guard lock(service.mutex);
    service.frames.clear();
  }
  const double cpuBefore = processCpuSeconds();
  const auto begin = Clock::now();
  service.mailbox.runFor(std::chrono::seconds(10));
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double cpu = processCpuSeconds() - cpuBefore;
  size_t frameCount;
  {
    std::lock_guard lock(service.mutex);
    frameCount = service.frames.size();
    service.frames.clear();
  }
  std::printf(
      "capture: two devices for %.1f s: %zu frames (%.2f a second per device), CPU %.2f %% of one "
      "core\n",
      seconds, frameCount, static_cast<double>(frameCount) / seconds / 2, 100 * cpu / seconds);

  // 2. Clicks into the default sink, written through a low-latency playback stream.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
  // tlength is 160 floats × 2 = 1280 bytes. The fields set to −1 are left to the server to choose.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = 160 * sizeof(float) * 2;  // 20 ms
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  int error = 0;
  // Playback goes to devices[0], the output that is also being captured, so its frames carry the
  // clicks.
  pa_simple* playback =
      pa_simple_new(nullptr, "Quillon click", PA_STREAM_PLAYBACK, devices[0].id.c_str(), "click",
                    &spec, nullptr, &attributes, &error);
  if (playback == nullptr) {
    std::fprintf(stderr, "cannot open playback: %s\n", pa_strerror(error));
    return 1;
  }
  std::vector<Clock::time_point> clicks;
  std::atomic<bool> playing{true};
  // pa_simple_write blocks at the stream's pace. `clicks` is written only here and read only after
  // join.
  std::thread player([&] {
    std::vector<float> silence(160, 0.0f), click(160, 0.0f);
    // The click is the first 16 samples of a block at 0.9, well above the 0.5 detection threshold.
    std::fill(click.begin(), click.begin() + 16, 0.9f);
    int block = 0;
    while (playing) {
      const bool isClick = block % 23 == 22;  // every 368 ms, out of step with the 64 ms frames
      if (isClick) clicks.push_back(Clock::now());
      pa_simple_write(playback, isClick ? click.data() : silence.data(), 160 * sizeof(float),
                      nullptr);
      ++block;
    }
  });
  service.mailbox.runFor(std::chrono::seconds(12));
  playing = false;
  player.join();
  pa_simple_free(playback);

  std::vector<Clock::time_point> arrivals;
  {
    std::lock_guard lock(service.mutex);
    // Only frames from devices[0] count. The first sample above 0.5 marks the frame, and each
    // frame yields at most one arrival.
    for (const auto& [time, frame] : service.frames) {
      if (frame.device.id != devices[0].id) continue;
      for (size_t i = 0; i < frame.data.size(); ++i) {
        if (frame.data[i] > 0.5f) {
          arrivals.push_back(time);
          break;
        }
      }
    }
  }
  std::vector<double> latencies;
  size_t next = 0;
  // Each click is matched to the first unused arrival that is not earlier than it. `next++`
  // consumes the arrival, so one frame never answers two clicks. Example: clicks at 0 and 368 ms
  // with arrivals at 70 and 440 ms give 70 and 72 ms.
  for (const auto click : clicks) {
    while (next < arrivals.size() && arrivals[next] < click) ++next;
    if (next < arrivals.size())
      latencies.push_back(
          std::chrono::duration<double, std::milli>(arrivals[next++] - click).count());
  }
  std::printf(
      "click to frame: %zu clicks, %zu found; latency median %.1f ms, p90 %.1f ms, max %.1f ms\n",
      clicks.size(), latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.9),
      percentile(latencies, 1.0));
  // Each capture thread is told to stop before the threads are joined.
  for (auto& port : service.threads) port.post(AudioDeviceStopEvent{});
  for (auto& thread : threads) thread.join();
  // Succeeds when at most one click went unmatched, such as a click still in flight when playback
  // stopped.
  return latencies.size() + 1 >= clicks.size() ? 0 : 1;
}
