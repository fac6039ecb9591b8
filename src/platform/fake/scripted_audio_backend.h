#pragma once

// A scripted audio backend for the seams' unit tests: devices from a list, capture endpoints
// that deliver the packets a test queues, and failures injected at a named step.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_backend.h"

namespace quillon::platform {

class ScriptedCaptureEndpoint final : public CaptureEndpoint {
 public:
  explicit ScriptedCaptureEndpoint(WaveFormat format = {}) : format_(format) {}

  // Queues one packet of interleaved samples in the endpoint's format (thread-safe).
  void queuePacket(std::vector<float> samples) {
    std::lock_guard lock(mutex_);
    packets_.push_back(std::move(samples));
  }
  // From now on the packet-size query fails with this code.
  void failFromNow(int32_t code) {
    std::lock_guard lock(mutex_);
    failure_ = code;
  }

  int32_t nextPacketSize(uint32_t& frames) override {
    std::lock_guard lock(mutex_);
    if (failure_ < 0) return failure_;
    frames =
        packets_.empty() ? 0 : static_cast<uint32_t>(packets_.front().size() / format_.channels);
    return 0;
  }
  int32_t getBuffer(const void*& data, uint32_t& frames, uint32_t& flags) override {
    std::lock_guard lock(mutex_);
    current_ = std::move(packets_.front());
    packets_.pop_front();
    data = current_.data();
    frames = static_cast<uint32_t>(current_.size() / format_.channels);
    flags = 0;
    return 0;
  }
  int32_t releaseBuffer(uint32_t) override { return 0; }
  const WaveFormat& format() const override { return format_; }

 private:
  std::mutex mutex_;
  WaveFormat format_;
  std::deque<std::vector<float>> packets_;
  std::vector<float> current_;
  int32_t failure_ = 0;
};

class ScriptedAudioBackend final : public AudioBackend {
 public:
  std::vector<AudioDevice> devices;
  // step message -> code: listDevices/openCapture fail at that step through the check.
  std::map<std::string, int32_t> failures;
  // The endpoints opened so far, in order (shared with the capture threads).
  std::vector<std::shared_ptr<ScriptedCaptureEndpoint>> opened;
  std::mutex mutex;

  std::vector<AudioDevice> listDevices(AudioDeviceType type, const CheckFunction& check) override {
    for (const char* step :
         {"failed to enumerate audio devices", "failed to get default audio device"}) {
      if (auto it = failures.find(step); it != failures.end()) check(it->second, step);
    }
    std::vector<AudioDevice> result;
    for (const auto& device : devices) {
      if (device.type == type) result.push_back(device);
    }
    return result;
  }

  std::unique_ptr<CaptureEndpoint> openCapture(const AudioDevice& device,
                                               const CheckFunction& check) override {
    for (const char* step : {"failed to get audio device", "failed to activate audio client",
                             "failed to initialize audio client"}) {
      if (auto it = failures.find(step); it != failures.end()) check(it->second, step);
    }
    (void)device;
    auto endpoint = std::make_shared<ScriptedCaptureEndpoint>();
    {
      std::lock_guard lock(mutex);
      opened.push_back(endpoint);
    }
    return std::make_unique<Forwarding>(endpoint);
  }

  std::shared_ptr<ScriptedCaptureEndpoint> endpoint(size_t index) {
    std::lock_guard lock(mutex);
    return index < opened.size() ? opened[index] : nullptr;
  }
  size_t openedCount() {
    std::lock_guard lock(mutex);
    return opened.size();
  }

 private:
  // The capture loop owns its endpoint; this hands calls to the shared scripted one.
  class Forwarding final : public CaptureEndpoint {
   public:
    explicit Forwarding(std::shared_ptr<ScriptedCaptureEndpoint> target)
        : target_(std::move(target)) {}
    int32_t nextPacketSize(uint32_t& frames) override { return target_->nextPacketSize(frames); }
    int32_t getBuffer(const void*& data, uint32_t& frames, uint32_t& flags) override {
      return target_->getBuffer(data, frames, flags);
    }
    int32_t releaseBuffer(uint32_t frames) override { return target_->releaseBuffer(frames); }
    const WaveFormat& format() const override { return target_->format(); }

   private:
    std::shared_ptr<ScriptedCaptureEndpoint> target_;
  };
};

}  // namespace quillon::platform
