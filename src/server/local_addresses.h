#pragma once

#include <string>
#include <vector>

namespace quillon {

// One network interface with the addresses a phone on the local network may use.
struct ServerLocalAddress {
  std::string name;                    // the interface's name, or "Local" for the host name
  std::vector<std::string> addresses;  // IPv4 addresses, or the one "<host>.local" name
};

struct DisplayIp {
  std::string ip;
};

// An interface as the platform lists it: IPv4 addresses only, loopback left out, link-local
// kept, in the order the system reports them.
struct NetworkInterfaceInfo {
  std::string name;
  std::vector<std::string> addresses;
};

// Skips virtual adapters ("VMware", "vEthernet"), keeps addresses starting "192." or
// "172.", logs every address it looks at, and puts "<host>.local" first when there is a host
// name and at least one entry.
std::vector<ServerLocalAddress> selectLocalAddresses(
    const std::vector<NetworkInterfaceInfo>& interfaces, const std::string& hostName);

// The entries flattened, in order, into the addresses shown to the user.
std::vector<DisplayIp> flattenLocalAddresses(const std::vector<ServerLocalAddress>& entries);

}  // namespace quillon
