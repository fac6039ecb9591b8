// AudioService on a Qt event loop with real capture threads over the scripted backend.

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "audio/audio_service.h"
#include "platform/fake/scripted_audio_backend.h"
#include "support/audio_events.h"
#include "support/await_task.h"
#include "support/qt_spin.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::spinFor;
using test::spinUntil;

// Three devices: one default input, and two outputs of which only the second ("out-2") is the
// default.
struct AudioServiceTest : testing::Test {
  std::shared_ptr<platform::ScriptedAudioBackend> backend =
      std::make_shared<platform::ScriptedAudioBackend>();
  std::unique_ptr<BackendAudioService> service;
  std::vector<AudioStreamEvent> events;
  Subscription subscription;

  void SetUp() override {
    backend->devices = {{"Mic", AudioDeviceType::input, "mic-1", true},
                        {"Speakers", AudioDeviceType::output, "out-1", false},
                        {"Headphones", AudioDeviceType::output, "out-2", true}};
    make({});
  }
  // Called again with custom options, it replaces the service and listens to the new service's
  // stream.
  void make(BackendAudioService::Options options) {
    service = std::make_unique<BackendAudioService>(backend, std::move(options));
    subscription =
        service->stream().listen([this](const AudioStreamEvent& e) { events.push_back(e); });
  }
  // Lists the devices anew on every call, so two calls give two different records of the same
  // endpoint, which the reuse test relies on.
  AudioDevicePtr device(AudioDeviceType type, size_t index = 0) {
    return awaitTask(service->getDevices(type)).at(index);
  }
  // Counts the data frames recorded for one device id.
  size_t framesOf(const std::string& id) const { return test::framesOf(events, id).size(); }
  std::vector<std::string> errors() const { return test::errorsIn(events); }
};

TEST_F(AudioServiceTest, ListsDevicesOfAKindWithTheirDefaultFlag) {
  const auto outputs = awaitTask(service->getDevices(AudioDeviceType::output));
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0]->name, "Speakers");
  EXPECT_FALSE(outputs[0]->isDefault);
  EXPECT_TRUE(outputs[1]->isDefault);
  EXPECT_EQ(awaitTask(service->getDevices(AudioDeviceType::input)).size(), 1u);
}

TEST_F(AudioServiceTest, AFailedListingIsPublishedLoggedAndRaised) {
  // Failures are keyed by the failing step's message; this one makes listing the devices fail with
  // the given code.
  backend->failures["failed to enumerate audio devices"] = -2147467259;
  testing::internal::CaptureStdout();
  EXPECT_THROW(awaitTask(service->getDevices(AudioDeviceType::output)), WindowsException);
  // Lets the published error event reach the subscriber before errors() is read.
  spinFor(50ms);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_THAT(errors(), testing::ElementsAre("[ERR(-2147467259)] failed to enumerate audio "
                                             "devices, failed to enumerate audio devices"));
  EXPECT_THAT(log,
              testing::HasSubstr(
                  "\nwindows audio check error: -2147467259, failed to enumerate audio devices\n"));
}

// With no packets queued the capture produces silent frames of 1024 zero samples, the same frames
// on the controller's stream and on the service's.
TEST_F(AudioServiceTest, FramesOfSilenceArriveAtTheRealTimeRate) {
  auto mic = device(AudioDeviceType::input);
  auto controller = awaitTask(service->listen(mic));
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->running());
  size_t controllerFrames = 0;
  auto counting = controller->stream().listen([&](const AudioDeviceEvent& e) {
    if (std::holds_alternative<AudioDeviceDataEvent>(e)) ++controllerFrames;
  });
  spinFor(2000ms);
  // 15.6 frames a second; allow for the start and a loaded machine.
  EXPECT_GE(framesOf("mic-1"), 25u);
  EXPECT_LE(framesOf("mic-1"), 33u);
  EXPECT_EQ(controllerFrames, framesOf("mic-1"));
  const auto& first = std::get<AudioDataEvent>(events.front());
  EXPECT_EQ(first.data, std::vector<float>(1024, 0.0f));
  EXPECT_EQ(first.device.name, "Mic");
}

TEST_F(AudioServiceTest, CapturedPacketsReachTheStream) {
  auto speakers = device(AudioDeviceType::output);
  auto controller = awaitTask(service->listen(speakers));
  // Queues packets only once the backend counts the endpoint as opened.
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 1; }, 2s));
  // Eight packets of 160 samples give 1280 samples of 0.5; a frame with at least 824 of its 1024
  // samples at 0.5 shows the packets were gathered into frames, allowing 200 for where a frame
  // starts.
  for (int i = 0; i < 8; ++i) backend->endpoint(0)->queuePacket(std::vector<float>(160, 0.5f));
  ASSERT_TRUE(spinUntil(
      [&] {
        for (const auto& e : events) {
          auto* frame = std::get_if<AudioDataEvent>(&e);
          if (frame && std::count(frame->data.begin(), frame->data.end(), 0.5f) >= 1024 - 200)
            return true;
        }
        return false;
      },
      3s));
}

TEST_F(AudioServiceTest, ListenReusesTheControllerOfTheSameRecordOnly) {
  auto mic = device(AudioDeviceType::input);
  auto first = awaitTask(service->listen(mic));
  auto again = awaitTask(service->listen(mic));
  EXPECT_EQ(first, again);
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 1; }, 2s));
  // Waits a further 200 ms, so a second open that came late would still show in the count.
  spinFor(200ms);
  EXPECT_EQ(backend->openedCount(), 1u);

  // A fresh record of the same endpoint is a different key: a second thread, both deliver.
  auto fresh = device(AudioDeviceType::input);
  auto second = awaitTask(service->listen(fresh));
  EXPECT_NE(first, second);
  EXPECT_EQ(service->controllerCount(), 2u);
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 2; }, 2s));
}

// Two listens on one record, both started before either thread answers, give two controllers and
// two opened endpoints, while the service keeps only one of them registered.
TEST_F(AudioServiceTest, TwoListensBeforeThePortArrivesStartTwoThreadsTheLaterRegistered) {
  auto mic = device(AudioDeviceType::input);
  // Both calls run up to their wait before either thread has posted its port.
  auto firstTask = service->listen(mic);
  auto secondTask = service->listen(mic);
  auto first = awaitTask(std::move(firstTask));
  auto second = awaitTask(std::move(secondTask));
  EXPECT_NE(first, second);
  EXPECT_EQ(service->controllerCount(), 1u);
  const auto registered = service->controllerOf(mic);
  EXPECT_TRUE(registered == first || registered == second);
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 2; }, 2s));
  // Both threads deliver frames.
  size_t firstFrames = 0, secondFrames = 0;
  auto a = first->stream().listen([&](const AudioDeviceEvent&) { ++firstFrames; });
  auto b = second->stream().listen([&](const AudioDeviceEvent&) { ++secondFrames; });
  ASSERT_TRUE(spinUntil([&] { return firstFrames > 3 && secondFrames > 3; }, 3s));
}

// A stop takes effect only after about a second (at least 950 ms, allowing for timer slack): a
// repeated stop adds no second stop event, and listening in the meantime returns the same
// controller.
TEST_F(AudioServiceTest, StopEndsTheDeviceAfterOneSecondAndRemovesIt) {
  auto mic = device(AudioDeviceType::input);
  auto controller = awaitTask(service->listen(mic));
  spinFor(300ms);
  int stops = 0;
  auto watching = controller->stream().listen([&](const AudioDeviceEvent& e) {
    if (std::holds_alternative<AudioDeviceStopEvent>(e)) ++stops;
  });
  QElapsedTimer timer;
  timer.start();
  controller->stop();
  controller->stop();  // twice within the second: one stop event all the same
  // Within the second, listen yields the old controller.
  EXPECT_EQ(awaitTask(service->listen(mic)), controller);
  ASSERT_TRUE(spinUntil([&] { return !controller->running(); }, 3s));
  EXPECT_GE(timer.elapsed(), 950);
  spinFor(100ms);
  EXPECT_EQ(stops, 1);
  // Once stopped, the controller is removed from the service.
  EXPECT_EQ(service->controllerCount(), 0u);
  // Nothing more of that thread reaches the service.
  const size_t frames = framesOf("mic-1");
  spinFor(300ms);
  EXPECT_EQ(framesOf("mic-1"), frames);
  // A new listen starts a new thread.
  auto reopened = awaitTask(service->listen(mic));
  // After removal, listening on the same record opens a new controller.
  EXPECT_NE(reopened, controller);
}

TEST_F(AudioServiceTest, ADeviceFailureIsPublishedAndTheOthersGoOn) {
  auto mic = device(AudioDeviceType::input);
  auto speakers = device(AudioDeviceType::output);
  // One after the other, so that the first endpoint opened is the microphone's.
  auto micController = awaitTask(service->listen(mic));
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 1; }, 2s));
  auto speakerController = awaitTask(service->listen(speakers));
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 2; }, 2s));
  testing::internal::CaptureStdout();
  // endpoint(0) is the microphone's because it was opened first.
  backend->endpoint(0)->failFromNow(-2147467259);
  const bool reported = spinUntil([&] { return !errors().empty(); }, 2s);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported);
  EXPECT_EQ(errors()[0],
            "[ERR(-2147467259)] failed to get next packet size, failed to get next packet size");
  EXPECT_THAT(log, testing::HasSubstr(
                       "windows audio check error: -2147467259, failed to get next packet size"));
  // Sums the frames of both output ids so the check does not depend on which output record was
  // listened to.
  const size_t other = framesOf("out-1") + framesOf("out-2");
  spinFor(500ms);
  EXPECT_GT(framesOf("out-1") + framesOf("out-2"), other);
  // The failed device's controller stays registered until it is stopped.
  EXPECT_TRUE(micController->running());
}

// A failing open does not make listen throw: the controller is returned and the error reaches the
// stream.
TEST_F(AudioServiceTest, AFailingOpenReachesTheStreamThroughTheCheck) {
  backend->failures["failed to initialize audio client"] = -2147467259;
  auto mic = device(AudioDeviceType::input);
  testing::internal::CaptureStdout();
  auto controller = awaitTask(service->listen(mic));
  const bool reported = spinUntil([&] { return !errors().empty(); }, 2s);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported);
  EXPECT_EQ(
      errors()[0],
      "[ERR(-2147467259)] failed to initialize audio client, failed to initialize audio client");
}

TEST_F(AudioServiceTest, AThreadThatNeverAnswersFailsListenAfterTheLimit) {
  BackendAudioService::Options options;
  options.listenTimeout = 10s;
  // This thread body never posts to the port and only loops until the stop flag is set, so listen
  // waits for the whole timeout.
  options.threadBody = [](Port<CaptureThreadReport>, std::shared_ptr<platform::AudioBackend>,
                          StopFlag stop) {
    while (!stop->load()) std::this_thread::sleep_for(10ms);
  };
  make(options);
  auto mic = device(AudioDeviceType::input);
  QElapsedTimer timer;
  timer.start();
  EXPECT_THAT([&] { awaitTask(service->listen(mic)); },
              testing::ThrowsMessage<std::runtime_error>(
                  "Failed to connect to audio device AudioDevice(name: Mic, type: input, id: "
                  "mic-1, isDefault: true)"));
  // 9900 ms against the 10 s timeout leaves room for timer slack.
  EXPECT_GE(timer.elapsed(), 9900);
  // A listen that timed out leaves nothing registered.
  EXPECT_EQ(service->controllerCount(), 0u);
}

TEST_F(AudioServiceTest, PermissionsAreGrantedAndRequestingFails) {
  // Both permissions are reported as granted, while requesting them throws and logs the same
  // message.
  const auto permission = awaitTask(service->checkPermission());
  EXPECT_TRUE(permission.systemAudio);
  EXPECT_TRUE(permission.microphone);
  testing::internal::CaptureStdout();
  EXPECT_THAT([&] { awaitTask(service->requestPermission()); },
              testing::ThrowsMessage<std::runtime_error>("do not request permission on windows"));
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::HasSubstr("\ndo not request permission on windows\n"));
}

}  // namespace
}  // namespace quillon
