#pragma once

#include <memory>
#include <string>

namespace quillon::platform {

// What the operating system says about this computer, for the "/config" endpoint.
struct DeviceInfoValues {
  std::string computerName;  // fully qualified DNS name
  std::string productName;   // e.g. "Debian GNU/Linux 12 (bookworm)" or "Windows 11 Pro"
  std::string machineId;     // empty when the system has none
};

class DeviceInfoReader {
 public:
  virtual ~DeviceInfoReader() = default;
  // May block briefly (name look-up); call it off the thread that serves sockets.
  virtual DeviceInfoValues read() = 0;
};

// The platform's reader.
std::unique_ptr<DeviceInfoReader> makeDeviceInfoReader();

}  // namespace quillon::platform
