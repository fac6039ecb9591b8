// Audio endpoints over WASAPI: enumeration of the active endpoints of a kind and a shared-mode
// capture stream in the relay format (loopback for output endpoints). Free of Qt, so that it
// builds and is tested on its own.

#include "platform/windows/com_support.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <memory>
#include <optional>

#include "platform/audio_backend.h"
#include "platform/windows/wasapi_audio_backend.h"

namespace quillon::platform::windows {

namespace {

// Class and interface ids kept as text and turned into GUIDs by guidOf where they are used.
const wchar_t* const clsidMMDeviceEnumerator = L"{bcde0395-e52f-467c-8e3d-c4579291692e}";
const wchar_t* const iidIMMDeviceEnumerator = L"{a95664d2-9614-4f35-a746-de8db63617e6}";
const wchar_t* const iidIAudioClient3 = L"{7ed4ee07-8e67-4cd4-8c1a-2b7a5987ad42}";
const wchar_t* const iidIAudioCaptureClient = L"{c8adbd64-e71e-48a0-a4de-185c395cd317}";
constexpr DWORD clsctxAll = 23;
constexpr REFERENCE_TIME bufferDuration = 500000;  // 50 ms in units of 100 ns

// PKEY_DeviceInterface_FriendlyName and PKEY_Device_FriendlyName.
PROPERTYKEY propertyKey(const wchar_t* formatId, DWORD propertyId) {
  return PROPERTYKEY{guidOf(formatId), propertyId};
}
// Both keys are computed once, during static initialisation, through guidOf.
const PROPERTYKEY interfaceFriendlyName = propertyKey(L"{026e516e-b814-414b-83cd-856d6fef4822}", 2);
const PROPERTYKEY deviceFriendlyName = propertyKey(L"{a45c254e-df1c-4efd-8020-67d146a850e0}", 14);

// Hands the HRESULT, as a signed 32-bit number, to the caller's check function, which decides
// whether the step failed. Nothing here inspects the code itself.
void checkStep(const CheckFunction& check, HRESULT hr, const char* message) {
  check(static_cast<int32_t>(hr), message);
}

// The device enumerator; a failure raises WindowsException with the code alone.
void createEnumerator(ComRef<IMMDeviceEnumerator>& enumerator) {
  const GUID clsid = guidOf(clsidMMDeviceEnumerator);
  const GUID iid = guidOf(iidIMMDeviceEnumerator);
  // This step bypasses check: any failing HRESULT throws directly.
  const HRESULT hr = CoCreateInstance(clsid, nullptr, clsctxAll, iid, enumerator.putVoid());
  if (FAILED(hr)) throw WindowsException(static_cast<int32_t>(hr), "");
}

// Yields the property as UTF-8 only when it holds a wide string. An empty or differently typed
// value gives nothing, and PropVariant clears the value on return.
std::optional<std::string> getPropValue(IPropertyStore* store, const PROPERTYKEY& key,
                                        const CheckFunction& check) {
  PropVariant value;
  checkStep(check, store->GetValue(key, &value.value), "failed to get property value");
  if (value.value.vt == VT_EMPTY) return std::nullopt;
  if (value.value.vt != VT_LPWSTR) return std::nullopt;
  return toUtf8(value.value.pwszVal);
}

// openCapture creates the endpoint and calls open at once. The packet methods go through capture_,
// which only a completed open sets.
class WasapiCaptureEndpoint final : public CaptureEndpoint {
 public:
  // Releases the interfaces in reverse order of creation, and only then balances CoInitializeEx,
  // so no COM object outlives COM on this thread.
  ~WasapiCaptureEndpoint() override {
    capture_.reset();
    client_.reset();
    device_.reset();
    enumerator_.reset();
    if (comInitialised_) CoUninitialize();
  }

  void open(const AudioDevice& device, const CheckFunction& check) {
    checkStep(check, CoInitializeEx(nullptr, COINIT_MULTITHREADED), "failed to initialize COM");
    // Set right after the call so that the destructor uninitialises COM even when a later step
    // throws.
    comInitialised_ = true;
    createEnumerator(enumerator_);
    // The endpoint id that listDevices reported, converted back to UTF-16 for GetDevice.
    const std::wstring id = toWide(device.id);
    checkStep(check, enumerator_->GetDevice(id.c_str(), device_.put()),
              "failed to get audio device");
    const GUID iidClient = guidOf(iidIAudioClient3);
    checkStep(check, device_->Activate(iidClient, clsctxAll, nullptr, client_.putVoid()),
              "failed to activate audio client");

    WAVEFORMATEX* format = nullptr;
    checkStep(check, client_->GetMixFormat(&format), "failed to get mix format");
    // The mix format is overwritten in place, so Initialize is asked for the relay format rather
    // than the device's own.
    getWaveFormat(format);
    // In shared mode the periodicity argument is 0, and the buffer asks for 50 ms.
    const HRESULT initialised = client_->Initialize(
        AUDCLNT_SHAREMODE_SHARED, streamFlagsFor(device.type), bufferDuration, 0, format, nullptr);
    // Freed before the result is checked, so the format buffer is released whether or not
    // Initialize succeeded.
    CoTaskMemFree(format);
    checkStep(check, initialised, "failed to initialize audio client");

    const GUID iidCapture = guidOf(iidIAudioCaptureClient);
    checkStep(check, client_->GetService(iidCapture, capture_.putVoid()),
              "failed to get audio capture client");
    // Start comes last, after the capture client exists, so packets are produced only once they
    // can be read.
    checkStep(check, client_->Start(), "failed to start audio client");
  }

  // Reports the frame count of the next packet through frames and returns the raw HRESULT for the
  // caller to judge. frames is 0 when no packet is ready.
  int32_t nextPacketSize(uint32_t& frames) override {
    UINT32 packet = 0;
    const HRESULT hr = capture_->GetNextPacketSize(&packet);
    frames = packet;
    return static_cast<int32_t>(hr);
  }

  // Passes the capture buffer out without copying it. The buffer stays valid until releaseBuffer
  // is called, and neither timestamp is requested.
  int32_t getBuffer(const void*& data, uint32_t& frames, uint32_t& flags) override {
    BYTE* bytes = nullptr;
    UINT32 count = 0;
    DWORD bufferFlags = 0;
    const HRESULT hr = capture_->GetBuffer(&bytes, &count, &bufferFlags, nullptr, nullptr);
    data = bytes;
    frames = count;
    flags = bufferFlags;
    return static_cast<int32_t>(hr);
  }

  int32_t releaseBuffer(uint32_t frames) override {
    return static_cast<int32_t>(capture_->ReleaseBuffer(frames));
  }

  // Returns format_, which is fixed at construction and not changed by open or by the mix format.
  const WaveFormat& format() const override { return format_; }

 private:
  bool comInitialised_ = false;
  ComRef<IMMDeviceEnumerator> enumerator_;
  ComRef<IMMDevice> device_;
  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_;
  WaveFormat format_{3, 1, static_cast<uint32_t>(relaySampleRate), 32};
};

class WasapiAudioBackend final : public AudioBackend {
 public:
  // Lists the active endpoints of one direction and marks the one whose id equals the default
  // multimedia endpoint's id.
  std::vector<AudioDevice> listDevices(AudioDeviceType type, const CheckFunction& check) override {
    checkStep(check, CoInitializeEx(nullptr, COINIT_MULTITHREADED), "failed to initialize COM");
    ComRef<IMMDeviceEnumerator> enumerator;
    createEnumerator(enumerator);
    // Input maps to capture endpoints; every other type maps to render endpoints.
    const EDataFlow flow = type == AudioDeviceType::input ? eCapture : eRender;

    ComRef<IMMDeviceCollection> collection;
    checkStep(check, enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.put()),
              "failed to enumerate audio devices");
    ComRef<IMMDevice> defaultDevice;
    checkStep(check, enumerator->GetDefaultAudioEndpoint(flow, eMultimedia, defaultDevice.put()),
              "failed to get default audio device");
    // Freed by CoTaskString when the function returns, after its text has been copied to UTF-8.
    CoTaskString defaultId;
    checkStep(check, defaultDevice->GetId(&defaultId.text),
              "failed to get default audio device id");
    // Compared as UTF-8 with each endpoint's id below. With three endpoints, only the one sharing
    // this id gets true as its last field.
    const std::string defaultIdText = toUtf8(defaultId.text);
    UINT count = 0;
    checkStep(check, collection->GetCount(&count), "failed to get audio device count");

    std::vector<AudioDevice> devices;
    for (UINT index = 0; index < count; ++index) {
      ComRef<IMMDevice> device;
      checkStep(check, collection->Item(index, device.put()), "failed to get audio device");
      std::string id;
      {
        CoTaskString idText;
        checkStep(check, device->GetId(&idText.text), "failed to get audio device id");
        id = toUtf8(idText.text);
      }
      ComRef<IPropertyStore> store;
      checkStep(check, device->OpenPropertyStore(STGM_READ, store.put()),
                "failed to open property store");
      // Both names are read. deviceName wins when present; otherwise interfaceName is used, and
      // with neither the name is "Unknown".
      const auto interfaceName = getPropValue(store.get(), interfaceFriendlyName, check);
      const auto deviceName = getPropValue(store.get(), deviceFriendlyName, check);
      const std::string name = deviceName      ? *deviceName
                               : interfaceName ? *interfaceName
                                               : "Unknown";
      devices.push_back(AudioDevice{name, type, id, id == defaultIdText});
    }
    return devices;
  }

  std::unique_ptr<CaptureEndpoint> openCapture(const AudioDevice& device,
                                               const CheckFunction& check) override {
    auto endpoint = std::make_unique<WasapiCaptureEndpoint>();
    endpoint->open(device, check);
    return endpoint;
  }
};

}  // namespace

// Every field a plain WAVEFORMATEX has is overwritten. Worked through: nBlockAlign = 1 * 32 / 8 =
// 4, and nAvgBytesPerSec = 16000 * 4 = 64000. A cbSize of 0 makes an extensible mix format read as
// plain.
WAVEFORMATEX* getWaveFormat(WAVEFORMATEX* format) {
  format->wFormatTag = 3;  // WAVE_FORMAT_IEEE_FLOAT
  format->wBitsPerSample = 32;
  format->nChannels = 1;
  format->cbSize = 0;
  format->nBlockAlign = static_cast<WORD>(format->nChannels * format->wBitsPerSample / 8);
  format->nSamplesPerSec = 16000;
  format->nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
  return format;
}

// Each call makes an independent backend, which keeps no state of its own.
std::shared_ptr<AudioBackend> makeWasapiAudioBackend() {
  return std::make_shared<WasapiAudioBackend>();
}

}  // namespace quillon::platform::windows
