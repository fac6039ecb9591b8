/*
 * Turns the platform's interface list into the entries and the flat address list shown to the
 * user.
 */
#include "server/local_addresses.h"

#include "core/logger.h"

namespace quillon {

std::vector<ServerLocalAddress> selectLocalAddresses(
    const std::vector<NetworkInterfaceInfo>& interfaces, const std::string& hostName) {
  std::vector<ServerLocalAddress> result;
  for (const auto& interface : interfaces) {
    if (interface.name.find("VMware") != std::string::npos ||
        interface.name.find("vEthernet") != std::string::npos) {
      continue;
    }
    // An interface whose addresses all fail the prefix test still gets an entry with an empty
    // list, and that entry counts toward adding the host name.
    ServerLocalAddress entry{interface.name, {}};
    for (const auto& address : interface.addresses) {
      if (address.rfind("192.", 0) == 0 || address.rfind("172.", 0) == 0) {
        entry.addresses.push_back(address);
      }
      logger().info("interface ips: [" + interface.name + "] " + address);
    }
    result.push_back(std::move(entry));
  }
  if (!hostName.empty() && !result.empty()) {
    // Host "desk" gives a first entry "Local" holding "desk.local".
    result.insert(result.begin(), ServerLocalAddress{"Local", {hostName + ".local"}});
  }
  return result;
}

std::vector<DisplayIp> flattenLocalAddresses(const std::vector<ServerLocalAddress>& entries) {
  std::vector<DisplayIp> ips;
  for (const auto& entry : entries) {
    for (const auto& address : entry.addresses) ips.push_back(DisplayIp{address});
  }
  return ips;
}

}  // namespace quillon
