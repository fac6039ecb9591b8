/*
 * Runs one capture device on its own thread. It posts its message port to the service, runs the
 * mailbox in 50 ms turns until an init message arrives, then captures until a stop message or the
 * forced flag ends it. Messages are handled only while the mailbox runs: in that first wait and in
 * each pause of the capture loop.
 */
#include "audio/capture_thread.h"

#include "core/logger.h"
#include "core/mailbox.h"
#include "core/thread_name.h"

namespace quillon {

void runCaptureThread(Port<CaptureThreadReport> service,
                      std::shared_ptr<platform::AudioBackend> backend, StopFlag forced,
                      CaptureLoopOptions options) {
  setCurrentThreadName("quillon-capture");
  try {
    Mailbox mailbox;
    bool stop = false;
    std::optional<AudioDeviceInitEvent> init;
    PortReceiver<CaptureThreadMessage>* self = nullptr;
    // A stop message closes the port as well as setting the flag. Only the first init message is
    // kept; later ones are ignored.
    PortReceiver<CaptureThreadMessage> own(mailbox.schedule(), [&](CaptureThreadMessage& message) {
      if (std::holds_alternative<AudioDeviceStopEvent>(message)) {
        stop = true;
        self->close();
      } else if (!init) {
        init = std::get<AudioDeviceInitEvent>(std::move(message));
      }
    });
    // The handler reaches its own receiver through this pointer, so the pointer can only be set
    // once the receiver exists.
    self = &own;
    const auto ended = [&] { return stop || forced->load(); };

    service.post(own.port());
    while (!init && !ended()) mailbox.runFor(std::chrono::milliseconds(50));
    // A stop that arrives along with the init ends the thread before the device is opened.
    if (!init || ended()) return;

    const AudioDevice device = init->device;
    // A negative code is posted to the service before the throw, so the catch below only has to
    // end the thread.
    const CheckFunction check = [&service](int32_t code, const std::string& message) {
      if (code >= 0) return;
      service.post(AudioDeviceErrorEvent{code, message});
      throw WindowsException(code, message);
    };
    // The pauses run the mailbox, so a stop message can arrive while the loop is capturing.
    options.wait = [&mailbox](std::chrono::milliseconds pause) { mailbox.runFor(pause); };
    listenToAudioDevice(
        device,
        [&](std::vector<float> frame) {
          service.post(AudioDataEvent{std::move(frame), device});
        },
        ended, check, init->config, *backend, options);
  } catch (const WindowsException&) {
    // Reported to the service by the check already; the thread ends.
  } catch (const std::exception& e) {
    logger().error(std::string("Audio capture ended: ") + e.what());
  } catch (...) {
    logger().error("Audio capture ended by an unknown failure");
  }
}

}  // namespace quillon
