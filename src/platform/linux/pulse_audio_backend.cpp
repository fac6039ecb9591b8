// Audio endpoints over PulseAudio's asynchronous API (works against PipeWire's PulseAudio
// server too). Sources that are not monitors are inputs; sinks are outputs, captured through
// their monitor source. Each capture endpoint has its own main loop, iterated without
// blocking at each poll of the capture loop.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_backend.h"

namespace quillon {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto connectTimeout = std::chrono::seconds(5);

int32_t failureCode(int error) {
  return error > 0 ? -error : -1;
}

// A main loop and a context connected to the server.
class PulseConnection {
 public:
  PulseConnection() : loop_(pa_mainloop_new()) {
    if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quillon");
  }
  ~PulseConnection() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // 0 once connected, a negative code otherwise.
  int32_t connect() {
    if (!context_) return failureCode(PA_ERR_INTERNAL);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return failureCode(pa_context_errno(context_));
    }
    const bool ready = runUntil([this] {
      const auto state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
      const int error = pa_context_errno(context_);
      return failureCode(error != 0 ? error : PA_ERR_TIMEOUT);
    }
    return 0;
  }

  // Iterates the loop until `done()` or the time-out; false on time-out or a dead context.
  template <class Done>
  bool runUntil(Done done,
                std::chrono::milliseconds timeout =
                    std::chrono::duration_cast<std::chrono::milliseconds>(connectTimeout)) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      if (pa_mainloop_prepare(loop_, 10000) < 0 || pa_mainloop_poll(loop_) < 0 ||
          pa_mainloop_dispatch(loop_) < 0) {
        return false;
      }
    }
    return true;
  }

  // Runs an operation to its end; a negative code when it failed or did not finish.
  int32_t complete(pa_operation* operation) {
    if (operation == nullptr) return failureCode(pa_context_errno(context_));
    const bool finished =
        runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    const auto state = pa_operation_get_state(operation);
    pa_operation_unref(operation);
    if (!finished || state != PA_OPERATION_DONE) {
      const int error = pa_context_errno(context_);
      return failureCode(error != 0 ? error : PA_ERR_TIMEOUT);
    }
    return 0;
  }

  // Dispatches whatever is ready without waiting: one pass, which takes every event that is
  // ready; anything that follows from it is found at the next poll.
  void poll() { pa_mainloop_iterate(loop_, 0, nullptr); }

  pa_context* context() const { return context_; }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct Endpoint {
  std::string name;
  std::string description;
  std::string product;
  std::string monitorSource;  // sinks only
};

std::string propertyOf(pa_proplist* properties, const char* key) {
  const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
  return value ? std::string(value) : std::string();
}

struct ListResult {
  std::vector<Endpoint> endpoints;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* user) {
  if (eol != 0 || info == nullptr) return;
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // loopback of a sink, not a microphone
  static_cast<ListResult*>(user)->endpoints.push_back(
      {info->name ? info->name : "",
       info->description ? info->description : "",
       propertyOf(info->proplist, PA_PROP_DEVICE_PRODUCT_NAME),
       {}});
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  if (eol != 0 || info == nullptr) return;
  static_cast<ListResult*>(user)->endpoints.push_back(
      {info->name ? info->name : "", info->description ? info->description : "",
       propertyOf(info->proplist, PA_PROP_DEVICE_PRODUCT_NAME),
       info->monitor_source_name ? info->monitor_source_name : ""});
}

struct Defaults {
  std::string source;
  std::string sink;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
  if (info == nullptr) return;
  auto* defaults = static_cast<Defaults*>(user);
  defaults->source = info->default_source_name ? info->default_source_name : "";
  defaults->sink = info->default_sink_name ? info->default_sink_name : "";
}

class PulseCaptureEndpoint final : public platform::CaptureEndpoint {
 public:
  PulseCaptureEndpoint() = default;
  ~PulseCaptureEndpoint() override {
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }

  void open(const AudioDevice& device, const CheckFunction& check) {
    check(connection_.connect(), "failed to connect to audio server");

    // The source to record: the device itself for an input, the sink's monitor for an output.
    std::string source;
    if (device.type == AudioDeviceType::output) {
      ListResult found;
      const int32_t status = connection_.complete(pa_context_get_sink_info_by_name(
          connection_.context(), device.id.c_str(), onSink, &found));
      if (status < 0 || found.endpoints.empty() || found.endpoints[0].monitorSource.empty()) {
        check(status < 0 ? status : failureCode(PA_ERR_NOENTITY), "failed to get audio device");
      }
      source = found.endpoints[0].monitorSource;
    } else {
      ListResult found;
      pa_operation* operation = pa_context_get_source_info_by_name(
          connection_.context(), device.id.c_str(),
          [](pa_context*, const pa_source_info* info, int eol, void* user) {
            if (eol == 0 && info != nullptr)
              static_cast<ListResult*>(user)->endpoints.push_back({info->name, "", "", ""});
          },
          &found);
      const int32_t status = connection_.complete(operation);
      if (status < 0 || found.endpoints.empty()) {
        check(status < 0 ? status : failureCode(PA_ERR_NOENTITY), "failed to get audio device");
      }
      source = device.id;
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(relaySampleRate), 1};
    stream_ = pa_stream_new(connection_.context(), "Quillon capture", &spec, nullptr);
    if (stream_ == nullptr)
      check(failureCode(pa_context_errno(connection_.context())),
            "failed to activate audio client");

    // The 50 ms device buffer as the fragment: the server's default would deliver in chunks
    // of up to two seconds, and a much smaller one makes a null sink's monitor fall behind.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(relaySampleRate / 20 * sizeof(float));
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
    // Not moved elsewhere when the device goes away: the capture ends with an error instead.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
      check(failureCode(pa_context_errno(connection_.context())),
            "failed to initialize audio client");
    }
    const bool ready = connection_.runUntil([this] {
      const auto state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      const int error = pa_context_errno(connection_.context());
      check(failureCode(error != 0 ? error : PA_ERR_TIMEOUT), "failed to start audio client");
    }
  }

  int32_t nextPacketSize(uint32_t& frames) override {
    const int32_t status = peekNext(frames);
    if (frames == 0) polledThisRound_ = false;  // the round ends with "nothing left"
    return status;
  }

  int32_t getBuffer(const void*& data, uint32_t& frames, uint32_t& flags) override {
    flags = 0;
    if (!peeked_) {
      uint32_t waiting = 0;
      const int32_t status = nextPacketSize(waiting);
      if (status < 0) return status;
    }
    data = peeked_;
    frames = peeked_ ? peekedFrames_ : 0;
    return 0;
  }

  int32_t releaseBuffer(uint32_t) override {
    if (!peeked_) return 0;
    peeked_ = nullptr;
    peekedFrames_ = 0;
    return pa_stream_drop(stream_) < 0 ? failureCode(pa_context_errno(connection_.context())) : 0;
  }

  const WaveFormat& format() const override { return format_; }

 private:
  // The next packet, peeked and kept until it is released.
  int32_t peekNext(uint32_t& frames) {
    frames = 0;
    if (peeked_) {
      frames = peekedFrames_;
      return 0;
    }
    // The main loop runs only when nothing is waiting, and once per round of the capture
    // loop (which asks again until it is told that nothing is left): every call into
    // libpulse costs system calls, and data arrives in 50 ms fragments anyway.
    size_t readable = pa_stream_readable_size(stream_);
    if (readable == 0 && !polledThisRound_) {
      connection_.poll();
      polledThisRound_ = true;
      readable = pa_stream_readable_size(stream_);
    }
    if (readable == static_cast<size_t>(-1) || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      const int error = pa_context_errno(connection_.context());
      return failureCode(error != 0 ? error : PA_ERR_KILLED);
    }
    while (readable > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0)
        return failureCode(pa_context_errno(connection_.context()));
      if (bytes == 0) return 0;
      if (data == nullptr) {  // a hole: nothing to read, but it must be dropped
        pa_stream_drop(stream_);
        readable = pa_stream_readable_size(stream_);
        continue;
      }
      peeked_ = data;
      peekedFrames_ = static_cast<uint32_t>(bytes / sizeof(float));
      frames = peekedFrames_;
      return 0;
    }
    return 0;
  }

  PulseConnection connection_;
  pa_stream* stream_ = nullptr;
  const void* peeked_ = nullptr;
  uint32_t peekedFrames_ = 0;
  bool polledThisRound_ = false;
  WaveFormat format_{3, 1, static_cast<uint32_t>(relaySampleRate), 32};
};

class PulseAudioBackend final : public platform::AudioBackend {
 public:
  std::vector<AudioDevice> listDevices(AudioDeviceType type, const CheckFunction& check) override {
    PulseConnection connection;
    check(connection.connect(), "failed to connect to audio server");

    Defaults defaults;
    check(connection.complete(
              pa_context_get_server_info(connection.context(), onServerInfo, &defaults)),
          "failed to get default audio device");
    ListResult list;
    pa_operation* operation =
        type == AudioDeviceType::input
            ? pa_context_get_source_info_list(connection.context(), onSource, &list)
            : pa_context_get_sink_info_list(connection.context(), onSink, &list);
    check(connection.complete(operation), "failed to enumerate audio devices");
    const std::string& defaultName =
        type == AudioDeviceType::input ? defaults.source : defaults.sink;
    if (defaultName.empty())
      check(failureCode(PA_ERR_NOENTITY), "failed to get default audio device");

    std::vector<AudioDevice> devices;
    for (const auto& endpoint : list.endpoints) {
      const std::string name = !endpoint.description.empty() ? endpoint.description
                               : !endpoint.product.empty()   ? endpoint.product
                                                             : "Unknown";
      devices.push_back(AudioDevice{name, type, endpoint.name, endpoint.name == defaultName});
    }
    return devices;
  }

  std::unique_ptr<platform::CaptureEndpoint> openCapture(const AudioDevice& device,
                                                         const CheckFunction& check) override {
    auto endpoint = std::make_unique<PulseCaptureEndpoint>();
    endpoint->open(device, check);
    return endpoint;
  }
};

}  // namespace

namespace platform {
std::shared_ptr<AudioBackend> makePulseAudioBackend() {
  return std::make_shared<PulseAudioBackend>();
}
}  // namespace platform

std::shared_ptr<platform::AudioBackend> makePulseAudioBackend() {
  return platform::makePulseAudioBackend();
}

}  // namespace quillon
