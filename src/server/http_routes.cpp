/*
 * Builds the two route tables of the HTTP server and answers requests from them. Each route
 * inspects a request and either returns false or calls the responder and returns true. respond
 * tries the routes in the order they were pushed, so a common route registered first shadows a
 * later one with the same method and path. JSON endpoints wrap their data in a success or error
 * envelope, static pages are read from the static folder, and makeResponse gives every answer the
 * same CORS headers.
 */
#include "server/http_routes.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>

#include "core/logger.h"
#include "core/package_info.h"
#include "core/text_file.h"
#include "wire/json_writer.h"

namespace quillon::server_detail {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view jsonType = "application/json; charset=utf-8";
constexpr std::string_view htmlType = "text/html; charset=utf-8";
constexpr std::string_view textType = "text/plain; charset=utf-8";
constexpr std::string_view cssType = "text/css; charset=utf-8";
constexpr std::string_view scriptType = "text/javascript; charset=utf-8";

// Writes a JSON key and its colon, with a comma before it unless it is the first member, so
// callers mark only the first member of an object.
void appendKey(std::string& out, std::string_view key, bool first) {
  if (!first) out += ',';
  wire::appendJsonString(out, key);
  out += ':';
}
void appendMember(std::string& out, std::string_view key, std::string_view value,
                  bool first = false) {
  appendKey(out, key, first);
  wire::appendJsonString(out, value);
}

// A GET route whose answer is the envelope around what `handler` yields.
using EndpointHandler =
    std::function<void(std::function<void(std::string dataJson, std::string failure)>)>;
// The route returns true as soon as the path matches, before the handler has answered. The handler
// may call back later in another turn of the event loop, so the callback captures request and done
// by value.
void get(HttpApp& app, wire::Path path, EndpointHandler handler) {
  app.routes.push_back([route = getPath(path), handler = std::move(handler)](
                           const Request& request, const Responder& done) {
    if (request.method() != http::verb::get || normalizedPath(request.target()) != route)
      return false;
    handler([request, done, route](std::string dataJson, std::string failure) {
      // A failure is still sent with status 200, and only the envelope tells it apart: failure "x"
      // gives {"error":"unknown error, x","success":false}.
      if (!failure.empty()) {
        logger().error("Failed to answer " + route + ": " + failure);
        done(makeResponse(request, http::status::ok, error(failure), jsonType));
      } else {
        done(makeResponse(request, http::status::ok, success(dataJson), jsonType));
      }
    });
    return true;
  });
}

// A GET route for a file of the static folder, read anew at every request.
void page(HttpApp& app, RouterContext& context, std::string path, std::string fileName,
          std::string_view contentType = htmlType) {
  app.routes.push_back([&context, path = std::move(path), fileName = std::move(fileName),
                        contentType](const Request& request, const Responder& done) {
    if (request.method() != http::verb::get || normalizedPath(request.target()) != path)
      return false;
    // The file name is fixed when the route is added, so request text never reaches the path. An
    // empty result from readTextFile, or any exception from it, becomes a 500 whose plain-text
    // body is the exception message.
    const std::string file = context.staticDir + "/" + fileName;
    try {
      auto content = readTextFile(file);
      if (!content)
        throw std::runtime_error("Cannot open file, path = '" + file +
                                 "' (No such file or directory)");
      done(makeResponse(request, http::status::ok, std::move(*content), contentType));
    } catch (const std::exception& e) {
      logger().error(std::string("Failed to serve ") + fileName + ": " + e.what());
      done(makeResponse(request, http::status::internal_server_error, e.what(), textType));
    }
    return true;
  });
}

}  // namespace

std::string toJson(const GetHealthOutput& output) {
  return output.ok ? R"({"ok":true})" : R"({"ok":false})";
}

std::string toJson(const GetConfigOutput& output) {
  // Keys are written in a fixed order, and the platform enum goes back to its wire text through
  // platformValues.reverse. Only build is marked first inside deviceInfo, so each of the other
  // four members gets a leading comma.
  std::string out = R"({"audioConfig":{"bufferDurationMs":)";
  wire::appendJsonNumber(out, output.audioConfig.bufferDurationMs);
  out += R"(,"sampleRate":)";
  wire::appendJsonNumber(out, output.audioConfig.sampleRate);
  out += R"(},"deviceInfo":{)";
  const DeviceInfo& device = output.deviceInfo;
  appendMember(out, "build", device.build, true);
  appendMember(out, "id", device.id);
  appendMember(out, "name", device.name);
  appendMember(out, "platform", wire::platformValues.reverse(device.platform));
  appendMember(out, "version", device.version);
  out += "}}";
  return out;
}

// dataJson is pasted in unescaped, so it must already be a complete JSON value.
std::string success(const std::string& dataJson) {
  std::string out = R"({"data":)";
  out += dataJson;
  out += R"(,"success":true})";
  return out;
}

std::string error(std::string_view errorText) {
  // Every error text gets the prefix "unknown error, " and is escaped by appendJsonString before
  // it goes into the object.
  std::string text = "unknown error, ";
  text.append(errorText);
  std::string out = "{";
  appendMember(out, "error", text, true);
  out += R"(,"success":false})";
  return out;
}

std::string normalizedPath(std::string_view target) {
  // Cuts at the first '?' or '#', or keeps everything when neither is present, then lower-cases
  // each byte: "/Index.JS#top" becomes "/index.js".
  const auto query = target.find_first_of("?#");
  std::string path(target.substr(0, query));
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path;
}

std::string getPath(wire::Path path) {
  std::string text = "/";
  text.append(wire::pathValues.reverse(path));
  return text;
}

Response makeResponse(const Request& request, http::status status, std::string body,
                      std::string_view contentType) {
  // The status line uses the request's HTTP version, and keep-alive follows the request.
  // prepare_payload sets the body length from the final body, so it must run after the body is
  // assigned.
  Response response{status, request.version()};
  response.set(http::field::access_control_allow_origin, "*");
  response.set(http::field::access_control_allow_methods, "POST, GET, OPTIONS, PUT, PATCH, DELETE");
  response.set(http::field::access_control_allow_headers, "*");
  response.set(http::field::access_control_expose_headers, "*");
  response.set(http::field::access_control_max_age, "86400");
  // An empty content type leaves the header out, as the OPTIONS answer does.
  if (!contentType.empty()) response.set(http::field::content_type, contentType);
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

GetConfigOutput getServerConfig(const platform::DeviceInfoValues& device) {
  GetConfigOutput output;
  output.deviceInfo.build = package::buildNumber;
  output.deviceInfo.id = device.machineId;
  output.deviceInfo.name = device.computerName;
  // Computer name "desk" and product "X1" give "desk <X1>".
  output.deviceInfo.name.append(" <").append(device.productName).append(">");
#ifdef _WIN32
  output.deviceInfo.platform = wire::Platform::WINDOWS;
#else
  output.deviceInfo.platform = wire::Platform::LINUX;
#endif
  output.deviceInfo.version = package::version;
  return output;
}

void setupAppCommonPath(HttpApp& app, RouterContext& context) {
  // Every answer carries the CORS headers (makeResponse); an OPTIONS request ends here.
  app.routes.push_back([](const Request& request, const Responder& done) {
    if (request.method() != http::verb::options) return false;
    done(makeResponse(request, http::status::ok, {}, {}));
    return true;
  });
  get(app, wire::Path::CONFIG, [&context](auto yield) {
    // Device information may need a name look-up: ask on the blocking pool and answer back
    // on the server thread, serving others meanwhile.
    auto reader = context.deviceInfo;
    // reader is a shared_ptr copy, so the pool task keeps it alive. ioc is held by reference, so
    // the context must outlive the task.
    auto& ioc = context.ioc;
    boost::asio::post(context.blockingPool, [reader, &ioc, yield = std::move(yield)]() mutable {
      std::string data;
      std::string failure;
      try {
        // Any exception from the look-up or from the JSON writing becomes the failure text and
        // does not escape the pool thread.
        data = toJson(getServerConfig(reader->read()));
      } catch (const std::exception& e) {
        failure = e.what();
      }
      // yield, which wraps the responder, is called only on ioc, never on the pool thread.
      boost::asio::post(ioc, [yield = std::move(yield), data = std::move(data),
                              failure = std::move(failure)]() mutable {
        yield(std::move(data), std::move(failure));
      });
    });
  });
  get(app, wire::Path::HEALTH, [](auto yield) { yield(toJson(GetHealthOutput{}), {}); });
  // The pages' style sheet and scripts, by fixed names: no path from a request reaches the
  // file system.
  page(app, context, "/quillon.css", "quillon.css", cssType);
  page(app, context, "/index.js", "index.js", scriptType);
  page(app, context, "/check.js", "check.js", scriptType);
  // Upgrades are taken before the routes; a plain GET of the WebSocket path ends here.
  app.routes.push_back(
      [route = getPath(wire::Path::WS)](const Request& request, const Responder& done) {
        if (request.method() != http::verb::get || normalizedPath(request.target()) != route)
          return false;
        done(makeResponse(request, http::status::bad_request, "Expected a WebSocket upgrade",
                          textType));
        return true;
      });
}

void setupSecureApp(HttpApp& app, RouterContext& context) {
  // The common routes go in before "/check", so they are matched first. Only the secure app serves
  // the check page.
  app.secure = true;
  setupAppCommonPath(app, context);
  page(app, context, "/check", "check.html");
}

void setupInsecureApp(HttpApp& app, RouterContext& context) {
  app.secure = false;
  setupAppCommonPath(app, context);
  // Only the insecure app serves the root page and, below, the certificate chain as a download.
  page(app, context, "/", "index.html");
  app.routes.push_back([&context](const Request& request, const Responder& done) {
    if (request.method() != http::verb::get ||
        normalizedPath(request.target()) != "/quillon-ca.crt")
      return false;
    done(makeResponse(request, http::status::ok, context.certificate.certificateChain,
                      "application/octet-stream"));
    return true;
  });
}

void respond(const HttpApp& app, const Request& request, const Responder& done) {
  // The first route that returns true owns the answer, and nothing else is sent for that request.
  for (const auto& route : app.routes) {
    if (route(request, done)) return;
  }
  done(makeResponse(request, http::status::not_found, "404 not found", textType));
}

}  // namespace quillon::server_detail
