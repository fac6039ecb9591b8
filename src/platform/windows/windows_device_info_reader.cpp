// Device information from the Windows registry and the computer name.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/device_info_reader.h"
#include "platform/windows/com_support.h"

namespace quillon::platform {

namespace {

// Reads a string value from the 64-bit view of HKEY_LOCAL_MACHINE. The size is in bytes, so the
// buffer holds up to 511 characters plus the null. A missing value, another type or a longer value
// gives an empty string.
std::wstring registryString(const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[512] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                   buffer, &size) != ERROR_SUCCESS) {
    return {};
  }
  return buffer;
}

DWORD buildNumber() {
  const std::wstring text =
      registryString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber");
  // A missing or empty value gives 0, which is below 22000 and leaves the product name as stored.
  return text.empty() ? 0 : static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

class WindowsDeviceInfoReader final : public DeviceInfoReader {
 public:
  DeviceInfoValues read() override {
    DeviceInfoValues values;
    wchar_t name[256] = {};
    DWORD size = 256;
    // size counts characters. On failure, computerName keeps its default.
    if (GetComputerNameExW(ComputerNameDnsFullyQualified, name, &size))
      values.computerName = windows::toUtf8(name);

    std::string product = windows::toUtf8(
        registryString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName").c_str());
    // The registry keeps saying "Windows 10" on Windows 11 (build 22000 and later).
    if (buildNumber() >= 22000) {
      // Replaces each "10" from left to right, resuming the search after each replacement. For
      // example, "Windows 10 Pro" becomes "Windows 11 Pro".
      for (size_t at = product.find("10"); at != std::string::npos;
           at = product.find("10", at + 2)) {
        product.replace(at, 2, "11");
      }
    }
    values.productName = product;
    // Empty when the registry value is missing.
    values.machineId =
        windows::toUtf8(registryString(L"SOFTWARE\\Microsoft\\SQMClient", L"MachineId").c_str());
    return values;
  }
};

}  // namespace

std::unique_ptr<DeviceInfoReader> makeDeviceInfoReader() {
  return std::make_unique<WindowsDeviceInfoReader>();
}

}  // namespace quillon::platform
