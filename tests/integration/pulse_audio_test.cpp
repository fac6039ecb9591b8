// The audio service over a real PulseAudio daemon (started by the test fixture, see
// scripts/test-env.sh): null sink "speakers" as the default output, "virtual_mic" (the
// remapped monitor of the "mic_feed" null sink) as the default input.

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "audio/audio_service.h"
#include "audio/level.h"
#include "support/audio_events.h"
#include "support/await_task.h"
#include "support/qt_spin.h"
#include "support/temp_dir.h"
#include "support/tone.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::spinFor;
using test::spinUntil;
using test::toneShare;

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

struct PulseAudioTest : testing::Test {
  std::shared_ptr<AudioService> service = createAudioService();
  std::vector<AudioStreamEvent> events;
  Subscription subscription =
      service->stream().listen([this](const AudioStreamEvent& e) { events.push_back(e); });

  AudioDevicePtr find(AudioDeviceType type, const std::string& id) {
    for (const auto& device : awaitTask(service->getDevices(type))) {
      if (device->id == id) return device;
    }
    return nullptr;
  }
  std::vector<const AudioDataEvent*> framesOf(const std::string& id) const {
    return test::framesOf(events, id);
  }
  std::vector<std::string> errors() const { return test::errorsIn(events); }
};

TEST_F(PulseAudioTest, ListsInputsAndOutputsWithTheDefaults) {
  const auto outputs = awaitTask(service->getDevices(AudioDeviceType::output));
  std::vector<std::string> names;
  for (const auto& d : outputs) {
    names.push_back(d->name);
    EXPECT_EQ(d->isDefault, d->id == "speakers") << d->id;
    EXPECT_EQ(d->type, AudioDeviceType::output);
  }
  EXPECT_THAT(names, testing::IsSupersetOf({"Speakers", "MicFeed"}));

  const auto inputs = awaitTask(service->getDevices(AudioDeviceType::input));
  ASSERT_FALSE(inputs.empty());
  for (const auto& d : inputs) {
    EXPECT_EQ(d->id.find(".monitor"), std::string::npos)
        << "monitors are loopback, not microphones";
    EXPECT_EQ(d->isDefault, d->id == "virtual_mic");
  }
  EXPECT_EQ(inputs[0]->name, "VirtualMic");
}

TEST_F(PulseAudioTest, BothDefaultDevicesDeliverFramesAtTheRealTimeRate) {
  auto output = find(AudioDeviceType::output, "speakers");
  auto input = find(AudioDeviceType::input, "virtual_mic");
  ASSERT_TRUE(output && input);
  awaitTask(service->listen(output));
  awaitTask(service->listen(input));
  spinFor(1000ms);
  const size_t outStart = framesOf("speakers").size(), inStart = framesOf("virtual_mic").size();
  spinFor(4000ms);
  const double outRate = static_cast<double>(framesOf("speakers").size() - outStart) / 4.0;
  const double inRate = static_cast<double>(framesOf("virtual_mic").size() - inStart) / 4.0;
  EXPECT_NEAR(outRate, 15.625, 1.5);
  EXPECT_NEAR(inRate, 15.625, 1.5);
  EXPECT_TRUE(errors().empty());
  for (const auto* frame : framesOf("speakers")) ASSERT_EQ(frame->data.size(), 1024u);
}

TEST_F(PulseAudioTest, AToneIntoTheSpeakersAndTheMicrophoneIsCaptured) {
  auto output = find(AudioDeviceType::output, "speakers");
  auto input = find(AudioDeviceType::input, "virtual_mic");
  awaitTask(service->listen(output));
  awaitTask(service->listen(input));
  spinFor(500ms);
  test::TempDir dir;
  ASSERT_EQ(
      std::system(
          ("sox -q -n -r 16000 -c 1 " + dir / "tone.wav" + " synth 1.5 sine 1000 vol 0.5").c_str()),
      0);
  ASSERT_EQ(
      std::system(
          ("sox -q -n -r 16000 -c 1 " + dir / "low.wav" + " synth 1.5 sine 440 vol 0.5").c_str()),
      0);
  events.clear();
  std::system(("paplay --device=speakers " + dir / "tone.wav" + " & paplay --device=mic_feed " +
               dir / "low.wav" + " &")
                  .c_str());
  spinFor(2500ms);

  auto loudest = [](const std::vector<const AudioDataEvent*>& frames) {
    const AudioDataEvent* best = nullptr;
    for (const auto* f : frames) {
      if (!best || getDbOf(f->data) > getDbOf(best->data)) best = f;
    }
    return best;
  };
  const auto* out = loudest(framesOf("speakers"));
  const auto* mic = loudest(framesOf("virtual_mic"));
  ASSERT_TRUE(out && mic);
  EXPECT_GT(getDbOf(out->data), -20.0);
  EXPECT_GT(toneShare(out->data, 1000), 0.5);
  EXPECT_LT(toneShare(out->data, 440), 0.05);
  EXPECT_GT(getDbOf(mic->data), -20.0);
  EXPECT_GT(toneShare(mic->data, 440), 0.5);
  EXPECT_LT(toneShare(mic->data, 1000), 0.05);
}

TEST_F(PulseAudioTest, ADeviceThatDisappearsIsReportedAndTheOtherGoesOn) {
  const std::string module =
      run("pactl load-module module-null-sink sink_name=vanishing "
          "sink_properties=device.description=Vanishing");
  ASSERT_FALSE(module.empty());
  auto vanishing = find(AudioDeviceType::output, "vanishing");
  auto speakers = find(AudioDeviceType::output, "speakers");
  ASSERT_TRUE(vanishing && speakers);
  awaitTask(service->listen(vanishing));
  awaitTask(service->listen(speakers));
  spinFor(500ms);
  testing::internal::CaptureStdout();
  run("pactl unload-module " + module);
  const bool reported = spinUntil([&] { return !errors().empty(); }, 3s);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported);
  EXPECT_THAT(
      errors()[0],
      testing::MatchesRegex(
          R"(\[ERR\(-[0-9]+\)\] failed to get next packet size, failed to get next packet size)"));
  EXPECT_THAT(log, testing::HasSubstr("windows audio check error: "));
  const size_t before = framesOf("speakers").size();
  spinFor(1000ms);
  EXPECT_GE(framesOf("speakers").size(), before + 12);
}

TEST_F(PulseAudioTest, OpeningADeviceThatIsGoneFailsThroughTheCheck) {
  auto ghost = std::make_shared<const AudioDevice>(
      AudioDevice{"Ghost", AudioDeviceType::output, "no_such_sink", false});
  testing::internal::CaptureStdout();
  awaitTask(service->listen(ghost));
  const bool reported = spinUntil([&] { return !errors().empty(); }, 3s);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported);
  EXPECT_THAT(errors()[0],
              testing::HasSubstr("] failed to get audio device, failed to get audio device"));
}

TEST_F(PulseAudioTest, WithoutAnAudioServerListingFailsClearly) {
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/quillon-test/native", 1);
  testing::internal::CaptureStdout();
  try {
    awaitTask(service->getDevices(AudioDeviceType::output));
    ADD_FAILURE() << "listing should fail without a server";
  } catch (const WindowsException& e) {
    EXPECT_LT(e.code(), 0);
    EXPECT_EQ(e.message(), "failed to connect to audio server");
  }
  spinFor(50ms);
  testing::internal::GetCapturedStdout();
  setenv("PULSE_SERVER", saved.c_str(), 1);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_THAT(
      errors()[0],
      testing::HasSubstr("] failed to connect to audio server, failed to connect to audio server"));
}

}  // namespace
}  // namespace quillon
