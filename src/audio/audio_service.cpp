#include "audio/audio_service.h"

#include <QTimer>

#include "audio/level.h"
#include "core/deferred.h"
#include "core/logger.h"
#include "core/qt_schedule.h"

#ifdef _WIN32
#include "platform/windows/wasapi_audio_backend.h"
#endif

namespace quillon {

AudioDeviceController::AudioDeviceController() : stream_(qtSchedule(this)) {
  self_ = stream_.listen([this](const AudioDeviceEvent& event) {
    if (std::holds_alternative<AudioDeviceStopEvent>(event)) running_ = false;
  });
}

AudioService::AudioService() : stream_(qtSchedule(this)) {}

void AudioService::check(int32_t code, const std::string& message) {
  if (code >= 0) return;
  const std::string codeText = std::to_string(code);
  stream_.add(AudioStreamError{"[ERR(" + codeText + ")] " + message + ", " + message});
  logger().error("windows audio check error: " + codeText + ", " + message);
  throw WindowsException(code, message);
}

QCoro::Task<AudioPermission> AudioService::checkPermission() {
  co_return AudioPermission{true, true};
}

QCoro::Task<void> AudioService::requestPermission() {
  logger().error("do not request permission on windows");
  throw std::runtime_error("do not request permission on windows");
  co_return;
}

double AudioService::getDbOf(std::span<const float> samples) {
  return quillon::getDbOf(samples);
}

// One capture thread as the service sees it: the receive port for its messages and the
// thread, which a forced end detaches after closing the port.
struct BackendAudioService::DeviceLink {
  explicit DeviceLink(QObject* context, std::function<void(CaptureThreadReport&)> handler)
      : receiver(qtSchedule(context), std::move(handler)) {}
  PortReceiver<CaptureThreadReport> receiver;
  WorkerThread thread;

  void endByForce() {
    receiver.close();
    thread.endByForce();
  }
};

class BackendAudioService::Controller final : public AudioDeviceController {
 public:
  Controller(Port<CaptureThreadMessage> send, std::shared_ptr<DeviceLink> link,
             std::chrono::milliseconds stopTimeout)
      : send_(std::move(send)), link_(std::move(link)), stopTimeout_(stopTimeout) {}

  void stop() override {
    if (!running()) return;
    send_.post(AudioDeviceStopEvent{});
    QTimer::singleShot(stopTimeout_, Qt::PreciseTimer, this, [this] {
      if (!running()) return;
      // Whether or not the thread obeyed, nothing more of it reaches the service now.
      link_->endByForce();
      stream_.add(AudioDeviceStopEvent{});
    });
  }

  void onFrame() { stream_.add(AudioDeviceDataEvent{}); }
  void endByForce() { link_->endByForce(); }

 private:
  Port<CaptureThreadMessage> send_;
  std::shared_ptr<DeviceLink> link_;
  std::chrono::milliseconds stopTimeout_;
};

BackendAudioService::BackendAudioService(std::shared_ptr<platform::AudioBackend> backend,
                                         Options options)
    : backend_(std::move(backend)), options_(std::move(options)) {
  if (!options_.threadBody) {
    options_.threadBody = [](Port<CaptureThreadReport> port,
                             std::shared_ptr<platform::AudioBackend> backend, StopFlag stop) {
      runCaptureThread(std::move(port), std::move(backend), std::move(stop));
    };
  }
}

BackendAudioService::~BackendAudioService() {
  // The program keeps its one service to the end; a service that goes away earlier (tests)
  // takes its capture threads with it.
  for (auto& link : pending_) link->endByForce();
  for (auto& [key, entry] : controllers_) {
    if (auto* controller = dynamic_cast<Controller*>(entry.controller.get()))
      controller->endByForce();
  }
}

QCoro::Task<std::vector<AudioDevicePtr>> BackendAudioService::getDevices(AudioDeviceType type) {
  const auto devices = backend_->listDevices(
      type, [this](int32_t code, const std::string& message) { check(code, message); });
  std::vector<AudioDevicePtr> result;
  for (const auto& device : devices) result.push_back(std::make_shared<const AudioDevice>(device));
  co_return result;
}

std::shared_ptr<AudioDeviceController> BackendAudioService::controllerOf(
    const AudioDevicePtr& device) const {
  const auto it = controllers_.find(device.get());
  return it == controllers_.end() ? nullptr : it->second.controller;
}

QCoro::Task<std::shared_ptr<AudioDeviceController>> BackendAudioService::listen(
    AudioDevicePtr device) {
  if (auto existing = controllerOf(device)) co_return existing;

  Deferred<std::shared_ptr<AudioDeviceController>> result;
  // What the handler keeps between messages: its link (weakly; the controller owns it once
  // the port has arrived) and the controller.
  struct ListenState {
    std::weak_ptr<DeviceLink> link;
    std::weak_ptr<Controller> controller;  // owned by the map and the callers, not by its own port
  };
  auto state = std::make_shared<ListenState>();
  // The handler of the thread's messages, on this (the UI) thread.
  auto link = std::make_shared<DeviceLink>(
      this, [this, device, result, state](CaptureThreadReport& report) mutable {
        if (auto* port = std::get_if<Port<CaptureThreadMessage>>(&report)) {
          auto link = state->link.lock();
          if (!link) return;
          auto controller = std::make_shared<Controller>(*port, link, options_.stopTimeout);
          state->controller = controller;
          pending_.remove(link);
          const AudioDevice* key = device.get();
          std::weak_ptr<AudioDeviceController> registered = controller;
          Entry entry{device, controller, {}};
          // When this controller's stop event passes, its device leaves the map.
          entry.removal =
              controller->stream().listen([this, key, registered](const AudioDeviceEvent& event) {
                if (!std::holds_alternative<AudioDeviceStopEvent>(event)) return;
                const auto it = controllers_.find(key);
                if (it == controllers_.end() || it->second.controller != registered.lock()) return;
                // This runs inside the controller's own delivery: keep it alive until that is over.
                QTimer::singleShot(0, this, [keep = it->second.controller] {});
                controllers_.erase(it);
              });
          controllers_[key] = std::move(entry);
          port->post(AudioDeviceInitEvent{*device, audioConfig_});
          result.resolve(controller);
        } else if (auto* frame = std::get_if<AudioDataEvent>(&report)) {
          stream_.add(*frame);
          if (auto controller = state->controller.lock()) controller->onFrame();
        } else if (auto* error = std::get_if<AudioDeviceErrorEvent>(&report)) {
          try {
            check(error->code, error->message);
          } catch (const std::exception&) {
            // Published and logged by the check; the service and the other devices go on.
          }
        }
      });
  state->link = link;
  pending_.push_back(link);

  QTimer::singleShot(options_.listenTimeout, Qt::PreciseTimer, this, [result, device]() mutable {
    if (result.isPending()) result.reject("Failed to connect to audio device " + describe(*device));
  });

  auto body = options_.threadBody;
  auto backend = backend_;
  link->thread = WorkerThread([body, backend, port = link->receiver.port()](StopFlag stop) {
    body(port, backend, std::move(stop));
  });
  co_return co_await result.wait();
}

#ifdef _WIN32
std::shared_ptr<AudioService> createAudioService() {
  return std::make_shared<WindowsAudioService>(platform::windows::makeWasapiAudioBackend(),
                                               BackendAudioService::Options{});
}
#else
std::shared_ptr<platform::AudioBackend> makePulseAudioBackend();

LinuxAudioService::LinuxAudioService() : BackendAudioService(makePulseAudioBackend(), Options{}) {}

std::shared_ptr<AudioService> createAudioService() {
  return std::make_shared<LinuxAudioService>();
}
#endif

}  // namespace quillon
