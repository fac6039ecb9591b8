/*
 * Gathers three facts about the Linux machine: its host name (replaced by the resolver's canonical
 * name when one comes back), the operating system's PRETTY_NAME from os-release, and the first
 * line of /etc/machine-id. The reader from makeDeviceInfoReader reads all three afresh on every
 * read() call.
 */
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/device_info_reader.h"

namespace quillon::platform {

namespace {

// An unreadable or empty file gives an empty string. Trailing newline, carriage-return and space
// characters are trimmed.
std::string readFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// PRETTY_NAME from os-release, with its shell quoting removed.
std::string prettyName() {
  // /etc is tried before /usr/lib, and the first PRETTY_NAME line found wins.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      // 12 is the length of "PRETTY_NAME=".
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      std::string unescaped;
      for (size_t i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the character after it is kept, so a\"b becomes a"b. A lone
        // trailing backslash stays.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        unescaped += value[i];
      }
      return unescaped;
    }
  }
  return "Linux";
}

std::string fullyQualifiedName() {
  char host[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is passed, so the zeroed last byte still ends the string even
  // when a long name is cut short.
  if (gethostname(host, sizeof host - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  std::string name = host;
  // If the lookup fails or the canonical name is empty, the short host name is kept.
  if (getaddrinfo(host, nullptr, &hints, &result) == 0 && result != nullptr) {
    if (result->ai_canonname != nullptr && std::strlen(result->ai_canonname) > 0) {
      name = result->ai_canonname;
    }
  }
  if (result != nullptr) freeaddrinfo(result);
  return name;
}

class LinuxDeviceInfoReader final : public DeviceInfoReader {
 public:
  DeviceInfoValues read() override {
    DeviceInfoValues values;
    values.computerName = fullyQualifiedName();
    values.productName = prettyName();
    values.machineId = readFirstLine("/etc/machine-id");
    return values;
  }
};

}  // namespace

std::unique_ptr<DeviceInfoReader> makeDeviceInfoReader() {
  return std::make_unique<LinuxDeviceInfoReader>();
}

}  // namespace quillon::platform
