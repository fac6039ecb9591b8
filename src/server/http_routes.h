#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "server/http_types.h"
#include "server/router_context.h"

namespace quillon::server_detail {

// The request path without its query, lower-cased: routes compare paths without regard to case.
std::string normalizedPath(std::string_view target);

// A response with the CORS headers every answer carries.
Response makeResponse(const Request& request, boost::beast::http::status status, std::string body,
                      std::string_view contentType);

// Answers one plain HTTP request (WebSocket upgrades are taken by the session before this).
// `done` is called once, on the server thread, possibly after platform look-ups.
void respond(RouterContext& context, const Request& request, bool secure,
             std::function<void(Response)> done);

// The JSON envelopes of "/config" and "/health".
std::string healthEnvelope();
std::string configEnvelope(const platform::DeviceInfoValues& device);
std::string errorEnvelope(std::string_view errorText);

}  // namespace quillon::server_detail
