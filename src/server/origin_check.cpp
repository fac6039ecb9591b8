/*
 * Decides whether a WebSocket Origin is acceptable. It first compares the Origin with the
 * configured origins, then parses the Origin's authority and the Host header with default ports
 * set by scheme, and requires the same host and port. Both sides are lower-cased, and trailing
 * slashes are dropped from the Origin and the configured entries.
 */
#include "server/origin_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillon {

namespace {

struct HostPort {
  std::string host;
  int port = 0;
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "host", "host:port", "[::1]:port"; the port defaults to `defaultPort`.
std::optional<HostPort> parseAuthority(std::string_view authority, int defaultPort) {
  // A '/', '@' or space is refused, so an Origin with a path or user info never passes the
  // same-origin test.
  if (authority.empty() || authority.find_first_of("/@ ") != std::string_view::npos) {
    return std::nullopt;
  }
  HostPort result{std::string(), defaultPort};
  std::string_view portText;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay in the host: "[::1]:8080" gives host "[::1]" and port 8080.
    result.host = lower(authority.substr(0, close + 1));
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      portText = rest.substr(1);
    }
  } else {
    // The last colon splits the host from the port: "Desk:8080" gives host "desk" and port 8080.
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      authority = authority.substr(0, colon);
    }
    result.host = lower(authority);
  }
  if (!portText.empty()) {
    int port = 0;
    const auto [ptr, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole text must be the digits of a port in 1..65535, so "80x", "0" and "70000" are
    // refused.
    if (ec != std::errc() || ptr != portText.data() + portText.size() || port <= 0 ||
        port > 65535) {
      return std::nullopt;
    }
    result.port = port;
  }
  if (result.host.empty()) return std::nullopt;
  return result;
}

}  // namespace

bool isWebSocketOriginAllowed(std::optional<std::string_view> origin, std::string_view host,
                              bool secure, const std::vector<std::string>& allowedOrigins) {
  if (!origin) return true;
  std::string normalized = lower(*origin);
  while (!normalized.empty() && normalized.back() == '/') normalized.pop_back();

  for (const auto& allowed : allowedOrigins) {
    std::string entry = lower(allowed);
    while (!entry.empty() && entry.back() == '/') entry.pop_back();
    if (!entry.empty() && entry == normalized) return true;
  }

  const auto schemeEnd = normalized.find("://");
  if (schemeEnd == std::string::npos) return false;
  const std::string scheme = normalized.substr(0, schemeEnd);
  int originDefault = 0;
  if (scheme == "http" || scheme == "ws") {
    originDefault = 80;
  } else if (scheme == "https" || scheme == "wss") {
    originDefault = 443;
  } else {
    return false;
  }
  const auto originAuthority =
      parseAuthority(std::string_view(normalized).substr(schemeEnd + 3), originDefault);
  const auto hostAuthority = parseAuthority(host, secure ? 443 : 80);
  if (!originAuthority || !hostAuthority) return false;
  return originAuthority->host == hostAuthority->host &&
         originAuthority->port == hostAuthority->port;
}

}  // namespace quillon
