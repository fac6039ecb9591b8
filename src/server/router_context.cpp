/*
 * Holds the state a router shares with its connections. That means both route tables, built once
 * in the constructor, the WebSocket client list, and weak references to tracked connections, which
 * closeAll uses to cut them all when the router stops.
 */
#include "server/router_context.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "server/http_routes.h"

namespace quillon::server_detail {

RouterContext::RouterContext(boost::asio::io_context& ioc, Certificate certificate,
                             std::string staticDir, std::vector<std::string> allowedOrigins,
                             boost::asio::thread_pool& blockingPool)
    : ioc(ioc),
      certificate(std::move(certificate)),
      staticDir(std::move(staticDir)),
      allowedOrigins(std::move(allowedOrigins)),
      deviceInfo(platform::makeDeviceInfoReader()),
      blockingPool(blockingPool),
      clientMessages(
          [&ioc](std::function<void()> task) { boost::asio::post(ioc, std::move(task)); }) {
  // The routes capture this context by reference and read its members at request time, so they
  // work only while it lives.
  setupSecureApp(secureApp, *this);
  setupInsecureApp(app, *this);
}

void RouterContext::addSocket(std::shared_ptr<WsConnection> socket) {
  sockets.push_back(std::move(socket));
}

void RouterContext::removeSocket(const WsConnection* socket) {
  std::erase_if(sockets, [socket](const auto& s) { return s.get() == socket; });
}

uint64_t RouterContext::track(std::weak_ptr<Closable> connection) {
  const uint64_t id = nextConnection_++;
  connections_.emplace(id, std::move(connection));
  return id;
}

void RouterContext::untrack(uint64_t id) {
  connections_.erase(id);
}

void RouterContext::closeAll() {
  stopped = true;
  // The containers are moved out before closing, so an untrack or removeSocket reached while
  // closing edits the emptied members, not the ones being iterated.
  auto connections = std::move(connections_);
  connections_.clear();
  for (auto& [id, weak] : connections) {
    if (auto connection = weak.lock()) connection->close();
  }
  auto open = std::move(sockets);
  sockets.clear();
  for (auto& socket : open) socket->close();
}

}  // namespace quillon::server_detail
