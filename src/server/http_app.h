#pragma once

#include <functional>
#include <vector>

#include "server/http_types.h"

namespace quillon::server_detail {

// A route's handler: answers through the responder (once, on the server thread, possibly
// later) and returns true, or returns false to let the next route try.
using Responder = std::function<void(Response)>;
using RouteHandler = std::function<bool(const Request&, const Responder&)>;

// One HTTP application: routes run in registration order until one answers; a request that
// no route answers gets 404 "404 not found".
struct HttpApp {
  bool secure = false;
  std::vector<RouteHandler> routes;
};

}  // namespace quillon::server_detail
