#pragma once

#include <cstdint>
#include <string>

#include <boost/json/fwd.hpp>

namespace quillon {

// The program's version: major, minor, patch and build.
struct Version {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  int64_t build = 0;

  // "v1.4.2+37"
  std::string toText() const;
  // "0001.0004.0002.0037": each number padded to at least four digits; versions compare by it.
  std::string toString() const;
  // Negative, zero or positive, by comparing the toString() forms as text.
  int compareTo(const Version& other) const;

  // From the package's version text ("1.4.2", further parts ignored) and build number
  // ("37"); throws std::invalid_argument when they are not integers.
  static Version fromPackageInfo(const std::string& version, const std::string& buildNumber);
  // From {"major":1,"minor":4,"patch":2,"build":37}; every member must be an integer.
  static Version fromJson(const boost::json::object& json);
  // The running program's version.
  static Version current();
};

}  // namespace quillon
