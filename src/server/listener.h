#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "server/router_context.h"

namespace quillon::server_detail {

// Accepts connections on one port of every IPv4 address and hands each to a plain or a TLS
// HTTP session.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // `tls` is null for the plain listener; it must outlive the listener.
  Listener(std::shared_ptr<RouterContext> context, boost::asio::ssl::context* tls);

  // Binds and starts accepting; throws std::runtime_error with the system's reason.
  void listen(unsigned short port);
  void close();

 private:
  void accept();

  std::shared_ptr<RouterContext> context_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace quillon::server_detail
