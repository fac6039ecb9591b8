// Log messages that are maps or lists, written as JSON indented by two spaces per level.

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "core/logger.h"

namespace quillon {

// A string message is logged as its bare text, without JSON quotes or escapes; any other value,
// including numbers and null, goes through prettyJson.
void Logger::log(LogLevel level, const boost::json::value& message) {
  if (message.is_string()) {
    log(level, std::string(message.get_string()));
  } else {
    log(level, prettyJson(message));
  }
}

namespace {

// Appends `value` to `out` with its opening bracket at the current position; children sit at
// (depth + 1) * 2 spaces and the closing bracket at depth * 2. For {"a":[1]} at depth 0 this gives
// {, then two spaces and "a": [, then four spaces and 1, then two spaces and ], then }, each on
// its own line.
void appendPretty(const boost::json::value& value, int depth, std::string& out) {
  const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
  const std::string closing(static_cast<size_t>(depth) * 2, ' ');
  if (value.is_object()) {
    const auto& object = value.get_object();
    if (object.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& member : object) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      // Serializing the key as a JSON string adds the quotes and the escapes it needs.
      out += boost::json::serialize(boost::json::value(member.key()));
      out += ": ";
      appendPretty(member.value(), depth + 1, out);
    }
    out += "\n" + closing + "}";
  } else if (value.is_array()) {
    const auto& array = value.get_array();
    if (array.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& item : array) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      appendPretty(item, depth + 1, out);
    }
    out += "\n" + closing + "]";
  } else {
    out += boost::json::serialize(value);
  }
}

}  // namespace

std::string prettyJson(const boost::json::value& value) {
  std::string out;
  appendPretty(value, 0, out);
  return out;
}

}  // namespace quillon
