#include "server/ws_session.h"

namespace quillon::server_detail {

void startTlsWsSession(TlsStream stream, Request request, std::shared_ptr<RouterContext> context) {
  std::make_shared<WsSession<TlsStream>>(std::move(stream), std::move(context))
      ->run(std::move(request));
}

}  // namespace quillon::server_detail
