#pragma once

// Entry points of the connection types. Each is defined in a source file of its own, so that
// Beast's templates for plain and TLS connections compile in parallel.

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "server/http_types.h"
#include "server/router_context.h"

namespace quillon::server_detail {

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

void startPlainHttpSession(boost::asio::ip::tcp::socket socket,
                           std::shared_ptr<RouterContext> context);
void startTlsHttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                         std::shared_ptr<RouterContext> context);

// Take over a connection whose request asked for the WebSocket upgrade on "/ws".
void startPlainWsSession(PlainStream stream, Request request,
                         std::shared_ptr<RouterContext> context);
void startTlsWsSession(TlsStream stream, Request request, std::shared_ptr<RouterContext> context);

// Overloads so that templates can pick the right one by stream type.
inline void startWsSession(PlainStream stream, Request request,
                           std::shared_ptr<RouterContext> context) {
  startPlainWsSession(std::move(stream), std::move(request), std::move(context));
}
inline void startWsSession(TlsStream stream, Request request,
                           std::shared_ptr<RouterContext> context) {
  startTlsWsSession(std::move(stream), std::move(request), std::move(context));
}

}  // namespace quillon::server_detail
