#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/verb.hpp>

#include "server/http_app.h"
#include "server/http_types.h"
#include "server/router_context.h"
#include "wire/messages.h"

namespace quillon::server_detail {

// Records of the JSON endpoints, written with the keys in this order.
struct GetHealthOutput {
  bool ok = true;
};
struct AudioConfig {
  double bufferDurationMs = 50.0;
  double sampleRate = 16000.0;
};
struct DeviceInfo {
  std::string build;
  std::string id;
  std::string name;
  wire::Platform platform;
  std::string version;
};
struct GetConfigOutput {
  AudioConfig audioConfig;
  DeviceInfo deviceInfo;
};
std::string toJson(const GetHealthOutput& output);
std::string toJson(const GetConfigOutput& output);

// The envelopes: {"data":...,"success":true} and {"error":"unknown error, ...","success":false}.
std::string success(const std::string& dataJson);
std::string error(std::string_view errorText);

// The request path without its query, lower-cased: routes compare paths without regard to case.
std::string normalizedPath(std::string_view target);
// "/config", "/health", "/ws".
std::string getPath(wire::Path path);

// A response with the CORS headers every answer carries.
Response makeResponse(const Request& request, boost::beast::http::status status, std::string body,
                      std::string_view contentType);

// The configuration endpoint's record, from the package and the device information.
GetConfigOutput getServerConfig(const platform::DeviceInfoValues& device);

void setupAppCommonPath(HttpApp& app, RouterContext& context);
void setupSecureApp(HttpApp& app, RouterContext& context);
void setupInsecureApp(HttpApp& app, RouterContext& context);

// Answers one plain HTTP request (WebSocket upgrades are taken by the session before this).
void respond(const HttpApp& app, const Request& request, const Responder& done);

}  // namespace quillon::server_detail
