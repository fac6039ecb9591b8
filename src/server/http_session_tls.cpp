/*
 * Creates a TLS session over the accepted socket and the shared TLS context, with secure = true
 * selecting the secure app, then starts it.
 */
#include "server/http_session.h"

namespace quillon::server_detail {

void startTlsHttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                         std::shared_ptr<RouterContext> context) {
  std::make_shared<HttpSession<TlsStream>>(std::move(context), true, std::move(socket), tls)->run();
}

}  // namespace quillon::server_detail
