/*
 * Creates a plain session owned by a shared_ptr and starts it. secure = false selects the plain
 * app.
 */
#include "server/http_session.h"

namespace quillon::server_detail {

void startPlainHttpSession(boost::asio::ip::tcp::socket socket,
                           std::shared_ptr<RouterContext> context) {
  std::make_shared<HttpSession<PlainStream>>(std::move(context), false, std::move(socket))->run();
}

}  // namespace quillon::server_detail
