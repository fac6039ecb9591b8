#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

// In this order: the order is the wire index of the native bridge.
enum class AudioDeviceType { input, output };

// One audio endpoint. Immutable and shared: the service keys its controllers by the record's
// identity, so a record from a later listing is a different key even for the same id.
struct AudioDevice {
  std::string name;
  AudioDeviceType type = AudioDeviceType::input;
  std::string id;
  bool isDefault = false;
};
using AudioDevicePtr = std::shared_ptr<const AudioDevice>;

// "AudioDevice(name: Speakers, type: output, id: ..., isDefault: true)"
std::string describe(const AudioDevice& device);

// The target format: 16000 samples a second, a 50 ms device buffer.
struct AudioConfig {
  int sampleRate = 16000;
  int bufferDurationMs = 50;
};

// The fields of a stream format description that conversion reads.
struct WaveFormat {
  uint16_t formatTag = 3;  // 1 PCM, 3 IEEE float, 0xFFFE extensible
  uint16_t channels = 1;
  uint32_t samplesPerSec = 16000;
  uint16_t bitsPerSample = 32;
};

inline constexpr int relaySampleRate = 16000;
inline constexpr size_t frameLength = 1024;

// A failed platform step: the (negative) status code and the step's message. On Windows the
// code is the HRESULT; on Linux a negated PulseAudio error code.
class WindowsException : public std::runtime_error {
 public:
  WindowsException(int32_t code, std::string message)
      : std::runtime_error(message.empty() ? "audio platform error " + std::to_string(code)
                                           : message + " (" + std::to_string(code) + ")"),
        code_(code),
        message_(std::move(message)) {}
  int32_t code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int32_t code_;
  std::string message_;
};

// The platform-neutral name of the same failure.
using AudioPlatformException = WindowsException;

// Reports a platform status: nothing for a code of 0 or more; otherwise reports and throws.
using CheckFunction = std::function<void(int32_t code, const std::string& message)>;

}  // namespace quillon
