#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Whether a WebSocket upgrade may proceed, judged by its Origin header. Any web page the
// user visits could otherwise open a socket to this computer and receive the microphone,
// the clipboard and screenshots. Allowed: requests without Origin (phones' apps and native
// clients), pages of this server (the Origin's host and port equal the Host header's), and
// the configured origins.
bool isWebSocketOriginAllowed(std::optional<std::string_view> origin, std::string_view host,
                              bool secure, const std::vector<std::string>& allowedOrigins);

}  // namespace quillon
