#include "server/server_router.h"

#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/logger.h"
#include "server/listener.h"
#include "server/router_context.h"

namespace quillon {

namespace asio = boost::asio;
using server_detail::Listener;
using server_detail::RouterContext;

struct ServerRouter::Impl {
  Impl(asio::io_context& ioc, Certificate certificate, std::string staticDir,
       std::vector<std::string> allowedOrigins, int firstPort)
      : context(std::make_shared<RouterContext>(ioc, std::move(certificate), std::move(staticDir),
                                                std::move(allowedOrigins), blockingPool)),
        port(firstPort),
        securePort(firstPort + 1) {}

  // Declared first so that it is destroyed last: a look-up still running is waited for
  // before anything it may post to goes away.
  asio::thread_pool blockingPool{1};
  std::shared_ptr<RouterContext> context;
  std::unique_ptr<asio::ssl::context> tls;
  std::shared_ptr<Listener> app;
  std::shared_ptr<Listener> secureApp;
  int port;
  int securePort;

  void closeApps() {
    if (secureApp) secureApp->close();
    if (app) app->close();
    secureApp.reset();
    app.reset();
  }
};

ServerRouter::ServerRouter(asio::io_context& ioc, Certificate certificate, std::string staticDir,
                           std::vector<std::string> allowedOrigins, int firstPort)
    : impl_(std::make_unique<Impl>(ioc, std::move(certificate), std::move(staticDir),
                                   std::move(allowedOrigins), firstPort)) {}

ServerRouter::~ServerRouter() {
  impl_->closeApps();
  impl_->context->closeAll();
  impl_->blockingPool.join();
}

int ServerRouter::start() {
  auto& log = logger();
  log.info("Using secure connection");
  auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                   asio::ssl::context::no_tlsv1_1);
  const auto& certificate = impl_->context->certificate;
  boost::system::error_code ec;
  tls->use_certificate_chain(asio::buffer(certificate.certificateChain), ec);
  if (ec) throw std::runtime_error("invalid certificate chain: " + ec.message());
  tls->use_private_key(asio::buffer(certificate.privateKey), asio::ssl::context::pem, ec);
  if (ec) throw std::runtime_error("invalid private key: " + ec.message());
  impl_->tls = std::move(tls);
  log.info("Secure Context is ready");

  for (int attempt = 0; attempt < 10; ++attempt) {
    try {
      impl_->app = std::make_shared<Listener>(impl_->context, nullptr);
      impl_->app->listen(static_cast<unsigned short>(impl_->port));
      log.info("Started http server on port: " + std::to_string(impl_->port));
      impl_->secureApp = std::make_shared<Listener>(impl_->context, impl_->tls.get());
      impl_->secureApp->listen(static_cast<unsigned short>(impl_->securePort));
      log.info("Started https server on port: " + std::to_string(impl_->securePort));
      return impl_->port;
    } catch (const std::exception& e) {
      log.error("Failed to listen to " + std::to_string(impl_->port) + ", reason: " + e.what() +
                ", retrying...");
      try {
        impl_->closeApps();
      } catch (const std::exception& cleanup) {
        log.error(std::string("Failed to clean up server on failure, reason: ") + cleanup.what());
      }
      ++impl_->port;
      ++impl_->securePort;
    }
  }
  const std::string message = "Failed to listen to " + std::to_string(impl_->port - 10) + " ~ " +
                              std::to_string(impl_->port);
  log.error(message);
  throw std::runtime_error(message);
}

void ServerRouter::stop() {
  impl_->closeApps();
  impl_->context->closeAll();
  logger().info("Server stopped");
}

void ServerRouter::broadcast(std::shared_ptr<const std::string> text, bool droppable) {
  // A copy: a client that fails leaves the list while we walk it, and the others still get
  // the message.
  const auto clients = impl_->context->sockets;
  for (const auto& client : clients) client->send(text, droppable);
}

EventChannel<std::string>& ServerRouter::clientMessages() {
  return impl_->context->clientMessages;
}
int ServerRouter::port() const {
  return impl_->port;
}
int ServerRouter::securePort() const {
  return impl_->securePort;
}
size_t ServerRouter::clientCount() const {
  return impl_->context->sockets.size();
}

}  // namespace quillon
