#pragma once

#include <stdexcept>
#include <string_view>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace quillon {

// Parses JSON text; on failure throws std::runtime_error carrying only the parser's message
// ("syntax error", "incomplete JSON", ...), without the library's source location.
inline boost::json::value parseJson(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) throw std::runtime_error(ec.message());
  return value;
}

}  // namespace quillon
