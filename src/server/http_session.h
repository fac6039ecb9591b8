/*
 * Serves one HTTP connection over a plain or TLS stream. run registers the session, performs the
 * TLS handshake when needed, and then loops: read a request under size limits and an idle timer,
 * answer it through respond or hand the stream to a WebSocket session, write the response, and
 * read again while keep-alive holds. Every pending handler holds a shared_ptr to the session, and
 * the context keeps only a weak_ptr, which closeAll uses to cut it.
 */
#pragma once

// One HTTP connection, plain or TLS. Included only by http_session_plain.cpp and
// http_session_tls.cpp.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/logger.h"
#include "server/http_routes.h"
#include "server/origin_check.h"
#include "server/session_starters.h"

namespace quillon::server_detail {

namespace beast = boost::beast;
namespace http = beast::http;

// An idle connection, or a client that takes longer to send its request or to finish the
// TLS handshake, is closed after this long. WebSocket connections are not subject to it.
inline constexpr std::chrono::seconds httpIdleTimeout{1};
// A header block over 16 KiB or a body over 64 KiB fails the parse with a Beast HTTP error, which
// onRead answers with a 400.
inline constexpr size_t requestHeaderLimit = 16 * 1024;
inline constexpr size_t requestBodyLimit = 64 * 1024;

template <class Stream>
class HttpSession : public Closable, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  template <class... Args>
  HttpSession(std::shared_ptr<RouterContext> context, bool secure, Args&&... streamArgs)
      : stream_(std::forward<Args>(streamArgs)...), context_(std::move(context)), secure_(secure) {}

  // After an upgrade tracked_ is false, so the id is not untracked twice.
  ~HttpSession() override {
    if (tracked_) context_->untrack(trackId_);
  }

  // The session must already be owned by a shared_ptr, since this calls weak_from_this and
  // shared_from_this. The idle timer also bounds the TLS handshake.
  void run() {
    trackId_ = context_->track(this->weak_from_this());
    tracked_ = true;
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(httpIdleTimeout);
      stream_.async_handshake(boost::asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->close();
                                self->readRequest();
                              });
    } else {
      readRequest();
    }
  }

  void close() override {
    beast::error_code ignored;
    // Errors are ignored because the socket may already be closed. Closing makes any pending read
    // or write finish with an error.
    beast::get_lowest_layer(stream_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                                                       ignored);
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

 private:
  void readRequest() {
    if (context_->stopped) return close();
    // A Beast parser handles one message, so a new one is made per request. buffer_ is kept, so
    // bytes read past the previous request are parsed next.
    parser_.emplace();
    parser_->header_limit(requestHeaderLimit);
    parser_->body_limit(requestBodyLimit);
    beast::get_lowest_layer(stream_).expires_after(httpIdleTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    // This is checked again because closeAll may run while a read is pending.
    if (context_->stopped) return close();
    if (ec) {
      // A malformed or oversized request gets a 400 and the connection ends; end of stream,
      // time-outs and socket errors simply end it.
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream) {
        // The parse failed, so a minimal HTTP/1.1 request with keep-alive off supplies the version
        // and makes write close the connection after sending.
        Request placeholder;
        placeholder.version(11);
        placeholder.keep_alive(false);
        return write(makeResponse(placeholder, http::status::bad_request, "400 bad request",
                                  "text/plain; charset=utf-8"));
      }
      return close();
    }
    Request request = parser_->release();
    // An upgrade to any other path goes through the routes like a plain request.
    if (beast::websocket::is_upgrade(request) && normalizedPath(request.target()) == "/ws") {
      return upgrade(std::move(request));
    }
    respond(
        secure_ ? context_->secureApp : context_->app, request,
        [self = this->shared_from_this()](Response response) { self->write(std::move(response)); });
  }

  void upgrade(Request request) {
    const auto originField = request.find(http::field::origin);
    std::optional<std::string_view> origin;
    if (originField != request.end()) origin = originField->value();
    if (!isWebSocketOriginAllowed(origin, request[http::field::host], secure_,
                                  context_->allowedOrigins)) {
      // A missing Origin is always allowed, so origin holds a value on this path.
      logger().info("Refused WebSocket connection from origin: " + std::string(*origin));
      Response refusal =
          makeResponse(request, http::status::forbidden, "403 forbidden: origin not allowed",
                       "text/plain; charset=utf-8");
      refusal.keep_alive(false);
      return write(std::move(refusal));
    }
    // The stream leaves this session, so it is untracked here and its timer is cleared before the
    // move, and the WebSocket session is never cut by httpIdleTimeout.
    context_->untrack(trackId_);
    tracked_ = false;
    beast::get_lowest_layer(stream_).expires_never();
    startWsSession(std::move(stream_), std::move(request), context_);
  }

  void write(Response response) {
    response_.emplace(std::move(response));
    // response_ is a member so the message outlives async_write. The write has its own 10-second
    // limit.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    http::async_write(stream_, *response_,
                      [self = this->shared_from_this()](beast::error_code ec, size_t) {
                        const bool keepAlive = self->response_->keep_alive();
                        self->response_.reset();
                        if (ec || !keepAlive) return self->close();
                        self->readRequest();
                      });
  }

  Stream stream_;
  std::shared_ptr<RouterContext> context_;
  bool secure_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Response> response_;
  uint64_t trackId_ = 0;
  bool tracked_ = false;
};

}  // namespace quillon::server_detail
