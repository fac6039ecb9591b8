#pragma once

// Shared state of one router, held by the router and by every connection it accepted.
// Internal to the server: it pulls in Asio, so only the server's own sources include it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/event_channel.h"
#include "platform/device_info_reader.h"
#include "server/certificate.h"
#include "server/http_app.h"

namespace quillon::server_detail {

// Anything the router may have to cut when it stops.
class Closable {
 public:
  virtual ~Closable() = default;
  virtual void close() = 0;
};

// One open WebSocket client.
class WsConnection : public Closable {
 public:
  // Queues one text message; never fails for the caller: a connection that cannot take it
  // closes itself and leaves the router's list.
  virtual void send(std::shared_ptr<const std::string> text, bool droppable) = 0;
};

struct RouterContext {
  RouterContext(boost::asio::io_context& ioc, Certificate certificate, std::string staticDir,
                std::vector<std::string> allowedOrigins, boost::asio::thread_pool& blockingPool);

  boost::asio::io_context& ioc;
  Certificate certificate;
  std::string staticDir;
  std::vector<std::string> allowedOrigins;
  std::shared_ptr<platform::DeviceInfoReader> deviceInfo;
  boost::asio::thread_pool& blockingPool;  // platform look-ups that may block
  EventChannel<std::string> clientMessages;
  HttpApp app;        // plain HTTP, for the local network
  HttpApp secureApp;  // TLS, for the browser on this computer

  // WebSocket clients in the order they connected.
  std::vector<std::shared_ptr<WsConnection>> sockets;
  void addSocket(std::shared_ptr<WsConnection> socket);
  void removeSocket(const WsConnection* socket);

  // Every open connection, plain HTTP ones included, so that a stop can cut them all.
  uint64_t track(std::weak_ptr<Closable> connection);
  void untrack(uint64_t id);
  void closeAll();
  bool stopped = false;

 private:
  uint64_t nextConnection_ = 0;
  std::map<uint64_t, std::weak_ptr<Closable>> connections_;
};

}  // namespace quillon::server_detail
