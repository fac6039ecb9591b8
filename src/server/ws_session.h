#pragma once

// One WebSocket client, plain or TLS. Included only by ws_session_plain.cpp and
// ws_session_tls.cpp.

#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/logger.h"
#include "server/send_queue.h"
#include "server/session_starters.h"

namespace quillon::server_detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A client's text message may be at most this long; a longer one closes its connection.
inline constexpr size_t maxClientMessage = 1 << 20;

template <class Stream>
class WsSession : public WsConnection, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Stream stream, std::shared_ptr<RouterContext> context)
      : ws_(std::move(stream)), context_(std::move(context)) {}

  void run(Request request) {
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // Pings after 15 quiet seconds find peers that vanished (a phone leaving the network);
    // a live client answers them, so it is never closed for being quiet.
    timeouts.idle_timeout = std::chrono::seconds(30);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(maxClientMessage);
    // One frame per message: a 20 kB audio event goes out in one write, not in 4 kB pieces.
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(beast::http::field::server, "quillon");
    }));
    trackId_ = context_->track(this->weak_from_this());
    // The connection takes part in broadcasts from now on: the client may see the upgrade's
    // answer before the completion below runs, and must not miss an event sent in between.
    // Events wait in the queue until the handshake is done.
    context_->addSocket(this->shared_from_this());
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_ || self->context_->stopped) return self->close();
      self->accepted_ = true;
      if (self->queue_.size() > 0) self->writeFront();
      self->read();
    });
  }

  void send(std::shared_ptr<const std::string> text, bool droppable) override {
    if (closed_) return;
    switch (queue_.push({std::move(text), droppable})) {
      case SendQueue::PushResult::startWriting:
        if (accepted_) writeFront();
        break;
      case SendQueue::PushResult::queued:
        break;
      case SendQueue::PushResult::overflow:
        logger().info("Closing a WebSocket client that stopped reading (" +
                      std::to_string(queue_.bytes()) + " bytes waiting)");
        close();
        break;
    }
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    context_->removeSocket(this);
    if (trackId_) context_->untrack(*trackId_);
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->onMessage();
      self->read();
    });
  }

  void onMessage() {
    if (ws_.got_text()) {
      std::string text = beast::buffers_to_string(buffer_.data());
      logger().info("ws got event: " + text);
      context_->clientMessages.add(std::move(text));
    } else {
      logger().info("ws got event: [binary message, " + std::to_string(buffer_.size()) + " bytes]");
    }
    buffer_.consume(buffer_.size());
  }

  void writeFront() {
    ws_.text(true);
    const auto& text = *queue_.front().text;
    ws_.async_write(boost::asio::buffer(text),
                    [self = this->shared_from_this()](beast::error_code ec, size_t) {
                      if (ec) return self->close();
                      if (self->queue_.popWritten()) self->writeFront();
                    });
  }

  websocket::stream<Stream> ws_;
  std::shared_ptr<RouterContext> context_;
  beast::flat_buffer buffer_;
  SendQueue queue_;
  std::optional<uint64_t> trackId_;
  bool closed_ = false;
  bool accepted_ = false;
};

}  // namespace quillon::server_detail
