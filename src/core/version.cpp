/*
 * Builds Version values either from the package's dotted version text and build number or from a
 * JSON object. It renders them as "v1.4.2+37" or as the zero-padded "0001.0004.0002.0037" form,
 * which compareTo compares as text.
 */
#include "core/version.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include <boost/json/object.hpp>

#include "core/package_info.h"

namespace quillon {

namespace {

std::string padded(int64_t number) {
  std::string text = std::to_string(number);
  // Only pads: a number with four or more digits is kept whole.
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

int64_t parseInteger(const std::string& text, const char* what) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must consume the whole text, so an empty part, as in "1..2", or a trailing
  // character, as in "2a", is rejected.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw std::invalid_argument(std::string(what) + " is not an integer: \"" + text + "\"");
  }
  return value;
}

int64_t member(const boost::json::object& json, const char* key) {
  const auto* value = json.if_contains(key);
  if (value == nullptr) throw std::invalid_argument(std::string("missing \"") + key + "\"");
  // Only JSON integers are accepted; a number written as 1.0 is a double and throws.
  if (value->is_int64()) return value->get_int64();
  if (value->is_uint64()) return static_cast<int64_t>(value->get_uint64());
  throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
}

}  // namespace

std::string Version::toText() const {
  return "v" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) +
         "+" + std::to_string(build);
}

std::string Version::toString() const {
  return padded(major) + "." + padded(minor) + "." + padded(patch) + "." + padded(build);
}

int Version::compareTo(const Version& other) const {
  const int result = toString().compare(other.toString());
  // std::string::compare may return any magnitude, so the sign is reduced to -1, 0 or 1.
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

Version Version::fromPackageInfo(const std::string& version, const std::string& buildNumber) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = version.find('.', start);
    parts.push_back(
        version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // For "1.4.2" the loop yields "1", "4" and "2"; "1.4" has only two parts and is refused here.
  if (parts.size() < 3)
    throw std::invalid_argument("version \"" + version + "\" has fewer than three parts");
  return Version{parseInteger(parts[0], "major"), parseInteger(parts[1], "minor"),
                 parseInteger(parts[2], "patch"), parseInteger(buildNumber, "build")};
}

Version Version::fromJson(const boost::json::object& json) {
  return Version{member(json, "major"), member(json, "minor"), member(json, "patch"),
                 member(json, "build")};
}

Version Version::current() {
  return fromPackageInfo(package::version, package::buildNumber);
}

}  // namespace quillon
