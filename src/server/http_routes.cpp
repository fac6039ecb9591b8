#include "server/http_routes.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "core/logger.h"
#include "core/package_info.h"
#include "core/text_file.h"
#include "wire/json_writer.h"
#include "wire/messages.h"

namespace quillon::server_detail {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view jsonType = "application/json; charset=utf-8";
constexpr std::string_view htmlType = "text/html; charset=utf-8";
constexpr std::string_view textType = "text/plain; charset=utf-8";

std::string route(wire::Path path) {
  std::string text = "/";
  text.append(wire::pathValues.reverse(path));
  return text;
}

void appendMember(std::string& out, std::string_view key, std::string_view value, bool first = false) {
  if (!first) out += ',';
  wire::appendJsonString(out, key);
  out += ':';
  wire::appendJsonString(out, value);
}

// A page from the static folder, read anew at every request.
Response pageResponse(const RouterContext& context, const Request& request, const std::string& name) {
  const std::string path = context.staticDir + "/" + name;
  try {
    auto content = readTextFile(path);
    if (!content) throw std::runtime_error("Cannot open file, path = '" + path + "' (No such file or directory)");
    return makeResponse(request, http::status::ok, std::move(*content), htmlType);
  } catch (const std::exception& e) {
    logger().error(std::string("Failed to serve ") + name + ": " + e.what());
    return makeResponse(request, http::status::internal_server_error, e.what(), textType);
  }
}

}  // namespace

std::string normalizedPath(std::string_view target) {
  const auto query = target.find_first_of("?#");
  std::string path(target.substr(0, query));
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path;
}

Response makeResponse(const Request& request, http::status status, std::string body,
                      std::string_view contentType) {
  Response response{status, request.version()};
  response.set(http::field::access_control_allow_origin, "*");
  response.set(http::field::access_control_allow_methods, "POST, GET, OPTIONS, PUT, PATCH, DELETE");
  response.set(http::field::access_control_allow_headers, "*");
  response.set(http::field::access_control_expose_headers, "*");
  response.set(http::field::access_control_max_age, "86400");
  if (!contentType.empty()) response.set(http::field::content_type, contentType);
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

std::string healthEnvelope() { return R"({"data":{"ok":true},"success":true})"; }

std::string configEnvelope(const platform::DeviceInfoValues& device) {
  std::string out = R"({"data":{"audioConfig":{"bufferDurationMs":)";
  wire::appendJsonNumber(out, 50.0);
  out += R"(,"sampleRate":)";
  wire::appendJsonNumber(out, 16000.0);
  out += R"(},"deviceInfo":{)";
  appendMember(out, "build", package::buildNumber, true);
  appendMember(out, "id", device.machineId);
  std::string name = device.computerName;
  name.append(" <").append(device.productName).append(">");
  appendMember(out, "name", name);
#ifdef _WIN32
  appendMember(out, "platform", wire::platformValues.reverse(wire::Platform::WINDOWS));
#else
  appendMember(out, "platform", wire::platformValues.reverse(wire::Platform::LINUX));
#endif
  appendMember(out, "version", package::version);
  out += R"(}},"success":true})";
  return out;
}

std::string errorEnvelope(std::string_view errorText) {
  std::string out = "{";
  std::string text = "unknown error, ";
  text.append(errorText);
  appendMember(out, "error", text, true);
  out += R"(,"success":false})";
  return out;
}

void respond(RouterContext& context, const Request& request, bool secure,
             std::function<void(Response)> done) {
  if (request.method() == http::verb::options) {
    done(makeResponse(request, http::status::ok, {}, {}));
    return;
  }
  const std::string path = normalizedPath(request.target());
  const bool get = request.method() == http::verb::get;

  if (get && path == route(wire::Path::CONFIG)) {
    // Device information may need a name look-up: ask on the blocking pool, answer back
    // on the server thread, and keep serving others meanwhile.
    auto reader = context.deviceInfo;
    auto& ioc = context.ioc;
    boost::asio::post(context.blockingPool, [reader, &ioc, request, done = std::move(done)]() mutable {
      std::string body;
      std::string failure;
      try {
        body = configEnvelope(reader->read());
      } catch (const std::exception& e) {
        failure = e.what();
        body = errorEnvelope(failure);
      }
      boost::asio::post(ioc, [request = std::move(request), body = std::move(body),
                              failure = std::move(failure), done = std::move(done)]() mutable {
        if (!failure.empty()) logger().error("Failed to get server config: " + failure);
        done(makeResponse(request, http::status::ok, std::move(body), jsonType));
      });
    });
    return;
  }
  if (get && path == route(wire::Path::HEALTH)) {
    done(makeResponse(request, http::status::ok, healthEnvelope(), jsonType));
    return;
  }
  if (get && path == route(wire::Path::WS)) {
    done(makeResponse(request, http::status::bad_request, "Expected a WebSocket upgrade", textType));
    return;
  }
  if (get && secure && path == "/check") {
    done(pageResponse(context, request, "check.html"));
    return;
  }
  if (get && !secure && path == "/") {
    done(pageResponse(context, request, "index.html"));
    return;
  }
  if (get && !secure && path == "/quillon-ca.crt") {
    done(makeResponse(request, http::status::ok, context.certificate.certificateChain,
                      "application/octet-stream"));
    return;
  }
  done(makeResponse(request, http::status::not_found, "404 not found", textType));
}

}  // namespace quillon::server_detail
