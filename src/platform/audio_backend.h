#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_types.h"

namespace quillon::platform {

// An opened capture stream in the relay format, modelled on WASAPI's capture client. Every
// call returns a status: 0 or more is success, a negative value a failure. Used only by
// the thread that opened it.
class CaptureEndpoint {
 public:
  virtual ~CaptureEndpoint() = default;
  // Frames in the next packet, 0 when none is waiting.
  virtual int32_t nextPacketSize(uint32_t& frames) = 0;
  // The next packet's samples (in `format()`) and its frame count.
  virtual int32_t getBuffer(const void*& data, uint32_t& frames, uint32_t& flags) = 0;
  virtual int32_t releaseBuffer(uint32_t frames) = 0;
  virtual const WaveFormat& format() const = 0;
};

// The platform's audio endpoints. Failed steps go through `check` with their message
// (which reports and throws); the steps and messages follow the platform's tables.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The active endpoints of a kind, in the platform's order, with the default flagged.
  virtual std::vector<AudioDevice> listDevices(AudioDeviceType type,
                                               const CheckFunction& check) = 0;
  // Opens and starts a capture stream of 32-bit float, mono, 16000 Hz, with a 50 ms buffer;
  // loopback for output endpoints. Called on the capture thread.
  virtual std::unique_ptr<CaptureEndpoint> openCapture(const AudioDevice& device,
                                                       const CheckFunction& check) = 0;
};

// The stream flags a WASAPI stream is initialised with for a device kind: auto-convert PCM,
// plus loopback for output endpoints.
inline constexpr uint32_t streamFlagsFor(AudioDeviceType type) {
  return type == AudioDeviceType::output ? 0x80020000u : 0x80000000u;
}

}  // namespace quillon::platform
