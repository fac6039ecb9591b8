#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "audio/audio_types.h"
#include "audio/capture_thread.h"
#include "core/event_channel.h"
#include "platform/audio_backend.h"

namespace quillon {

// On the service's stream.
struct AudioStreamError {
  std::string message;
};
using AudioStreamEvent = std::variant<AudioDataEvent, AudioStreamError>;

// On a controller's stream.
struct AudioDeviceDataEvent {};
using AudioDeviceEvent = std::variant<AudioDeviceDataEvent, AudioDeviceStopEvent>;

struct AudioPermission {
  bool systemAudio = true;
  bool microphone = true;
};

// The handle of one opened device.
class AudioDeviceController : public QObject {
  Q_OBJECT

 public:
  AudioDeviceController();
  // A data event per frame of this device; one stop event once it has been stopped.
  EventChannel<AudioDeviceEvent>& stream() { return stream_; }
  bool running() const { return running_; }
  virtual void stop() = 0;

 protected:
  EventChannel<AudioDeviceEvent> stream_;

 private:
  bool running_ = true;
  Subscription self_;
};

// The UI thread's handle on audio capture: lists endpoints, opens each in a capture thread of
// its own, and publishes every frame and error on `stream`.
class AudioService : public QObject {
  Q_OBJECT

 public:
  EventChannel<AudioStreamEvent>& stream() { return stream_; }
  const AudioConfig& audioConfig() const { return audioConfig_; }

  virtual QCoro::Task<std::vector<AudioDevicePtr>> getDevices(AudioDeviceType type) = 0;
  virtual QCoro::Task<std::shared_ptr<AudioDeviceController>> listen(AudioDevicePtr device) = 0;
  // Nothing for a code of 0 or more; otherwise publishes "[ERR(code)] message, message",
  // logs "windows audio check error: code, message" and throws WindowsException.
  void check(int32_t code, const std::string& message);
  // Both granted on Windows and Linux.
  virtual QCoro::Task<AudioPermission> checkPermission();
  QCoro::Task<void> requestPermission();
  static double getDbOf(std::span<const float> samples);

 protected:
  AudioService();

  EventChannel<AudioStreamEvent> stream_;
  AudioConfig audioConfig_;
};

// The implementation over a platform backend: one capture thread per listen.
class BackendAudioService : public AudioService {
  Q_OBJECT

 public:
  struct Options {
    std::chrono::milliseconds listenTimeout{10000};
    std::chrono::milliseconds stopTimeout{1000};
    // The capture thread's body; tests give scripted ones.
    std::function<void(Port<CaptureThreadReport>, std::shared_ptr<platform::AudioBackend>,
                       StopFlag)>
        threadBody;
  };

  BackendAudioService(std::shared_ptr<platform::AudioBackend> backend, Options options);
  ~BackendAudioService() override;

  QCoro::Task<std::vector<AudioDevicePtr>> getDevices(AudioDeviceType type) override;
  QCoro::Task<std::shared_ptr<AudioDeviceController>> listen(AudioDevicePtr device) override;

  // The open devices, keyed by the record's identity.
  std::shared_ptr<AudioDeviceController> controllerOf(const AudioDevicePtr& device) const;
  size_t controllerCount() const { return controllers_.size(); }

 private:
  struct DeviceLink;
  class Controller;
  struct Entry {
    AudioDevicePtr device;
    std::shared_ptr<AudioDeviceController> controller;
    Subscription removal;
  };

  std::shared_ptr<platform::AudioBackend> backend_;
  Options options_;
  std::map<const AudioDevice*, Entry> controllers_;
  // Threads that have not posted their port yet (a late port still registers its device).
  std::list<std::shared_ptr<DeviceLink>> pending_;
};

#ifdef _WIN32
using WindowsAudioService = BackendAudioService;
#else
// The Linux implementation: PulseAudio (or PipeWire's PulseAudio server).
class LinuxAudioService : public BackendAudioService {
 public:
  LinuxAudioService();
};
#endif

// The platform's audio service.
std::shared_ptr<AudioService> createAudioService();

}  // namespace quillon
