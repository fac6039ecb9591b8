#include "support/ws_client.h"

#include <stdexcept>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace quillon::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

template <class Next>
class Client final : public WsClient {
 public:
  template <class... Args>
  explicit Client(asio::io_context& ioc, Args&&... args)
      : ioc_(ioc), ws_(ioc, std::forward<Args>(args)...) {}

  void open(int port, const WsOptions& options, asio::ssl::context* tls) {
    auto& lowest = beast::get_lowest_layer(ws_);
    lowest.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    boost::system::error_code failure;
    lowest.expires_after(std::chrono::seconds(5));
    if constexpr (!std::is_same_v<Next, beast::tcp_stream>) {
      (void)tls;
      if (!options.caPem.empty()) {
        ws_.next_layer().set_verify_mode(asio::ssl::verify_peer);
        ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(options.host));
      }
      ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                       [&](boost::system::error_code ec) { failure = ec; });
      run();
      if (failure) throw boost::system::system_error(failure, "TLS handshake");
    }
    if (options.origin) {
      const std::string origin = *options.origin;
      ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
        request.set(beast::http::field::origin, origin);
      }));
    }
    websocket::response_type response;
    ws_.async_handshake(response, options.host + ":" + std::to_string(port), options.path,
                        [&](boost::system::error_code ec) { failure = ec; });
    run();
    if (failure) {
      throw std::runtime_error("WebSocket upgrade failed with status " +
                               std::to_string(response.result_int()) + ": " + failure.message());
    }
    lowest.expires_never();
    ws_.read_message_max(64 * 1024 * 1024);
    readLoop();
  }

  void sendText(const std::string& text) override { write(text, true); }
  void sendBinary(const std::string& bytes) override { write(bytes, false); }

  std::optional<std::string> readText(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (messages_.empty() && !closed_ && std::chrono::steady_clock::now() < deadline) {
      ioc().restart();
      ioc().run_one_until(deadline);
    }
    if (messages_.empty()) return std::nullopt;
    std::string text = std::move(messages_.front());
    messages_.pop_front();
    return text;
  }

  bool waitClosed(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) {
      messages_.clear();
      ioc().restart();
      ioc().run_one_until(deadline);
    }
    return closed_;
  }

  bool closed() const override { return closed_; }

  void close() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    closed_ = true;
  }

 private:
  asio::io_context& ioc() { return ioc_; }

  void run() {
    ioc().restart();
    ioc().run();
  }

  void write(const std::string& data, bool text) {
    ws_.text(text);
    boost::system::error_code failure;
    bool done = false;
    ws_.async_write(asio::buffer(data), [&](boost::system::error_code ec, size_t) {
      failure = ec;
      done = true;
    });
    while (!done) {
      ioc().restart();
      ioc().run_one_for(std::chrono::seconds(5));
    }
    if (failure) throw boost::system::system_error(failure, "WebSocket write");
  }

  void readLoop() {
    ws_.async_read(buffer_, [this](boost::system::error_code ec, size_t) {
      if (ec) {
        closed_ = true;
        return;
      }
      messages_.push_back(beast::buffers_to_string(buffer_.data()));
      buffer_.consume(buffer_.size());
      readLoop();
    });
  }

  asio::io_context& ioc_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> messages_;
  bool closed_ = false;
};

// Owns the io_context and the TLS context the client's streams refer to.
template <class Next>
class OwningClient final : public WsClient {
 public:
  explicit OwningClient(const WsOptions& options) : tls_(asio::ssl::context::tls_client) {
    if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
      client_ = std::make_unique<Client<Next>>(ioc_);
    } else {
      if (!options.caPem.empty()) tls_.add_certificate_authority(asio::buffer(options.caPem));
      client_ = std::make_unique<Client<Next>>(ioc_, tls_);
    }
  }
  void open(int port, const WsOptions& options) { client_->open(port, options, &tls_); }
  void sendText(const std::string& text) override { client_->sendText(text); }
  void sendBinary(const std::string& bytes) override { client_->sendBinary(bytes); }
  std::optional<std::string> readText(std::chrono::milliseconds t) override {
    return client_->readText(t);
  }
  bool waitClosed(std::chrono::milliseconds t) override { return client_->waitClosed(t); }
  bool closed() const override { return client_->closed(); }
  void close() override { client_->close(); }

 private:
  asio::io_context ioc_;
  asio::ssl::context tls_;
  std::unique_ptr<Client<Next>> client_;
};

}  // namespace

std::unique_ptr<WsClient> WsClient::connect(int port, const WsOptions& options) {
  if (!options.tls) {
    auto client = std::make_unique<OwningClient<beast::tcp_stream>>(options);
    client->open(port, options);
    return client;
  }
  auto client = std::make_unique<OwningClient<beast::ssl_stream<beast::tcp_stream>>>(options);
  client->open(port, options);
  return client;
}

}  // namespace quillon::test
