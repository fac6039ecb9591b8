/*
 * Opens an IPv4 acceptor on every address at the given port, then accepts in a loop. Each socket
 * gets TCP_NODELAY and goes to a TLS session when a TLS context was given, or to a plain one
 * otherwise. Each pending accept holds a shared_ptr to the listener, so the listener must be owned
 * by one before listen.
 */
#include "server/listener.h"

#include <stdexcept>

#include "core/logger.h"
#include "server/session_starters.h"

namespace quillon::server_detail {

namespace asio = boost::asio;
using asio::ip::tcp;

Listener::Listener(std::shared_ptr<RouterContext> context, asio::ssl::context* tls)
    : context_(std::move(context)), tls_(tls), acceptor_(context_->ioc) {}

void Listener::listen(unsigned short port) {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
  // Closes the acceptor before throwing, so a failed step leaves no open socket. The message is
  // the step's name, a colon and the system's text.
  auto fail = [&](const char* step) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    throw std::runtime_error(std::string(step) + ": " + ec.message());
  };
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) fail("open");
#ifndef _WIN32
  // Lets a restart bind at once over connections in TIME_WAIT. (On Windows this option
  // would let two programs share a port, so it is left off there.)
  acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) fail("set_option");
#endif
  acceptor_.bind(endpoint, ec);
  if (ec) fail("bind");
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail("listen");
  accept();
}

void Listener::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void Listener::accept() {
  acceptor_.async_accept(
      [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        // close aborts the pending accept. Returning without re-arming ends the loop and releases
        // the listener, while other errors are logged and the loop goes on.
        if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
        if (!ec) {
          boost::system::error_code ignored;
          socket.set_option(tcp::no_delay(true), ignored);
          if (self->tls_ != nullptr) {
            startTlsHttpSession(std::move(socket), *self->tls_, self->context_);
          } else {
            startPlainHttpSession(std::move(socket), self->context_);
          }
        } else {
          logger().error("Failed to accept a connection: " + ec.message());
        }
        self->accept();
      });
}

}  // namespace quillon::server_detail
