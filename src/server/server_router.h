#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/event_channel.h"
#include "server/certificate.h"

namespace boost::asio {
class io_context;
}

namespace quillon {

// The relay server's HTTP side on the server thread: a plain application for the local
// network and a TLS one for the browser on this computer, bound to a pair of ports with
// retries, serving the JSON endpoints, the pages, the certificate and the WebSocket clients.
class ServerRouter {
 public:
  ServerRouter(boost::asio::io_context& ioc, Certificate certificate, std::string staticDir,
               std::vector<std::string> allowedOrigins, int firstPort = 1357);
  ~ServerRouter();
  ServerRouter(const ServerRouter&) = delete;
  ServerRouter& operator=(const ServerRouter&) = delete;

  // Binds both applications, trying ten pairs of ports; yields the plain port. Throws
  // std::runtime_error("Failed to listen to 1357 ~ 1367") when no pair could be bound, or
  // the TLS library's reason when the certificate does not load.
  int start();
  // Closes both applications, cutting every open connection.
  void stop();

  // Sends one text message to every WebSocket client. Audio frames (`droppable`) are the
  // first to go when a client falls behind.
  void broadcast(std::shared_ptr<const std::string> text, bool droppable);

  // Text messages received from clients, in arrival order.
  EventChannel<std::string>& clientMessages();

  int port() const;
  int securePort() const;
  size_t clientCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon
