// The WASAPI backend under Wine, whose audio driver speaks to the tests' PulseAudio daemon
// (PULSE_SERVER): the daemon's default input is the virtual microphone "VirtualMic", into
// which the runner plays a 1 kHz tone, and its default output the null sink "Speakers".
#include "platform/windows/com_support.h"

#include <audioclient.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "audio/capture_loop.h"
#include "audio/level.h"
#include "platform/windows/wasapi_audio_backend.h"
#include "support/tone.h"

namespace quillon {
namespace {

using platform::windows::ComRef;

// Records the first failed step and throws, as the capture thread's check does.
struct RecordingCheck {
  std::vector<std::string> failures;
  CheckFunction function() {
    return [this](int32_t code, const std::string& message) {
      if (code >= 0) return;
      failures.push_back(message);
      throw WindowsException(code, message);
    };
  }
};

AudioDevice defaultDevice(AudioDeviceType type) {
  RecordingCheck check;
  const auto devices =
      platform::windows::makeWasapiAudioBackend()->listDevices(type, check.function());
  const auto found =
      std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.isDefault; });
  if (found == devices.end()) throw std::runtime_error("no default device");
  return *found;
}

TEST(WasapiBackend, ListsThePulseAudioDevicesWithExactlyOneDefaultEach) {
  const auto backend = platform::windows::makeWasapiAudioBackend();
  // Wine's audio driver adds "PulseAudio", its device that follows the daemon's default, and
  // makes it the default; the daemon's own devices follow, monitors among the inputs.
  const struct {
    AudioDeviceType type;
    std::multiset<std::string> names;
  } kinds[] = {
      {AudioDeviceType::input,
       {"PulseAudio", "VirtualMic", "Monitor of MicFeed", "Monitor of Speakers"}},
      {AudioDeviceType::output, {"PulseAudio", "Speakers", "MicFeed"}},
  };
  for (const auto& kind : kinds) {
    RecordingCheck check;
    const auto devices = backend->listDevices(kind.type, check.function());
    ASSERT_FALSE(devices.empty());
    std::set<std::string> ids;
    std::multiset<std::string> names;
    for (const auto& device : devices) {
      EXPECT_FALSE(device.name.empty()) << describe(device);
      EXPECT_FALSE(device.id.empty()) << describe(device);
      EXPECT_EQ(device.type, kind.type);
      ids.insert(device.id);
      names.insert(device.name);
    }
    EXPECT_EQ(ids.size(), devices.size()) << "ids are unique";
    EXPECT_EQ(
        std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d.isDefault; }),
        1);
    EXPECT_EQ(names, kind.names);
    EXPECT_EQ(defaultDevice(kind.type).name, "PulseAudio");
    EXPECT_TRUE(check.failures.empty());
  }
}

TEST(WasapiBackend, TheRewrittenMixFormatInitialisesASharedStream) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    ComRef<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                               __uuidof(IMMDeviceEnumerator), enumerator.putVoid()),
              S_OK);
    ComRef<IMMDevice> device;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eMultimedia, device.put()), S_OK);
    ComRef<IAudioClient> client;
    ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.putVoid()),
              S_OK);
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(client->GetMixFormat(&format), S_OK);
    ASSERT_EQ(platform::windows::getWaveFormat(format), format);
    EXPECT_EQ(format->wFormatTag, 3);
    EXPECT_EQ(format->nChannels, 1);
    EXPECT_EQ(format->nSamplesPerSec, 16000u);
    EXPECT_EQ(format->wBitsPerSample, 32);
    EXPECT_EQ(format->nBlockAlign, 4);
    EXPECT_EQ(format->nAvgBytesPerSec, 64000u);
    EXPECT_EQ(format->cbSize, 0);
    const DWORD flags = platform::streamFlagsFor(AudioDeviceType::input);
    EXPECT_EQ(flags, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM);
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 500000, 0, format, nullptr),
              S_OK);
    CoTaskMemFree(format);
  }
  CoUninitialize();
}

TEST(WasapiBackend, OutputEndpointsAreOpenedForLoopback) {
  EXPECT_EQ(
      platform::streamFlagsFor(AudioDeviceType::output),
      static_cast<uint32_t>(AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_LOOPBACK));
  EXPECT_EQ(platform::streamFlagsFor(AudioDeviceType::input),
            static_cast<uint32_t>(AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM));
}

TEST(WasapiBackend, AFailingStepReachesTheCheckWithItsMessage) {
  const auto backend = platform::windows::makeWasapiAudioBackend();
  RecordingCheck check;
  const AudioDevice missing{"Gone", AudioDeviceType::input,
                            "{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}", false};
  try {
    backend->openCapture(missing, check.function());
    FAIL() << "opened a device that does not exist";
  } catch (const WindowsException& e) {
    EXPECT_LT(e.code(), 0);
    EXPECT_EQ(e.message(), "failed to get audio device");
  }
  EXPECT_EQ(check.failures, std::vector<std::string>{"failed to get audio device"});
}

TEST(WasapiBackend, TheCaptureLoopDeliversRealTimeFramesOfTheTone) {
  const auto backend = platform::windows::makeWasapiAudioBackend();
  const AudioDevice microphone = defaultDevice(AudioDeviceType::input);
  RecordingCheck check;
  std::vector<std::vector<float>> frames;
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = std::chrono::seconds(4);
  std::chrono::steady_clock::time_point firstFrame;
  listenToAudioDevice(
      microphone,
      [&](std::vector<float> frame) {
        if (frames.empty()) firstFrame = std::chrono::steady_clock::now();
        frames.push_back(std::move(frame));
      },
      [&] { return std::chrono::steady_clock::now() - start >= seconds; }, check.function(),
      AudioConfig{}, *backend);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - firstFrame).count();

  EXPECT_TRUE(check.failures.empty());
  ASSERT_GE(frames.size(), 20u);
  for (const auto& frame : frames) ASSERT_EQ(frame.size(), 1024u);
  // 15.625 frames a second: the count after the first frame follows the clock.
  const double rate = static_cast<double>(frames.size() - 1) / elapsed;
  EXPECT_NEAR(rate, 15.625, 2.0) << frames.size() << " frames in " << elapsed << " s";

  // The tone, once it flows: loud (above -20 dB), and at 1 kHz.
  int toneFrames = 0;
  for (const auto& frame : frames) {
    if (getDbOf(frame) > -20 && test::toneShare(frame, 1000) > 0.5) ++toneFrames;
  }
  EXPECT_GE(toneFrames, static_cast<int>(frames.size()) / 2)
      << "last frame " << getDbOf(frames.back()) << " dB, 1 kHz share "
      << test::toneShare(frames.back(), 1000);
}

}  // namespace
}  // namespace quillon
