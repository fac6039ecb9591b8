#include "support/http_client.h"

#include <stdexcept>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace quillon::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Templated on the stream so the same write-then-read chain serves both beast::tcp_stream and the
// ssl_stream wrapping it.
template <class Stream>
HttpResult exchange(Stream& stream, int port, const std::string& target, const HttpOptions& options,
                    asio::io_context& ioc) {
  http::request<http::string_body> request;
  request.method_string(options.method);
  request.target(target);
  // 11 stands for HTTP/1.1.
  request.version(11);
  request.set(http::field::host, options.host + ":" + std::to_string(port));
  for (const auto& [name, value] : options.headers) request.set(name, value);
  // Sets Connection: close, so the connection is never reused after this one exchange.
  request.keep_alive(false);
  // Sets the length headers from the body, which is never filled here, so requests carry no body.
  request.prepare_payload();

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raises the parser's response body limit to 64 MiB so large static files can be read.
  parser.body_limit(64 * 1024 * 1024);
  boost::system::error_code failure;
  // One expiry on the TCP layer covers both the write and the read; when it passes, the pending
  // operation fails and its error is thrown below.
  beast::get_lowest_layer(stream).expires_after(options.timeout);
  // The read is started only from the write's handler, so ioc.run() below returns after both
  // finish or the write fails.
  http::async_write(stream, request, [&](boost::system::error_code ec, size_t) {
    if (ec) {
      failure = ec;
      return;
    }
    http::async_read(stream, buffer, parser,
                     [&](boost::system::error_code ec2, size_t) { failure = ec2; });
  });
  ioc.run();
  if (failure) throw boost::system::system_error(failure, "HTTP exchange");
  const auto& response = parser.get();
  HttpResult result;
  result.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name(field.name_string());
    // Lower-cases each name so lookups need not care about case; a repeated header keeps only its
    // last value.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    result.headers[name] = std::string(field.value());
  }
  result.body = response.body();
  return result;
}

}  // namespace

HttpResult httpRequest(int port, const std::string& target, const HttpOptions& options) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  if (!options.tls) return exchange(stream, port, target, options, ioc);

  asio::ssl::context tls(asio::ssl::context::tls_client);
  // Only trusts the given CA when one is passed; with none, no verify mode is set.
  if (!options.caPem.empty()) tls.add_certificate_authority(asio::buffer(options.caPem));
  beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), tls);
  if (!options.caPem.empty()) {
    secure.set_verify_mode(asio::ssl::verify_peer);
    secure.set_verify_callback(asio::ssl::host_name_verification(options.host));
  }
  // Sends SNI only when a host name other than the default address is asked for.
  if (options.host != "127.0.0.1")
    SSL_set_tlsext_host_name(secure.native_handle(), options.host.c_str());
  boost::system::error_code failure;
  beast::get_lowest_layer(secure).expires_after(options.timeout);
  secure.async_handshake(asio::ssl::stream_base::client,
                         [&](boost::system::error_code ec) { failure = ec; });
  ioc.run();
  // run() has returned once the handshake finished, so the context must be restarted or exchange's
  // run() would return at once.
  ioc.restart();
  if (failure) throw boost::system::system_error(failure, "TLS handshake");
  return exchange(secure, port, target, options, ioc);
}

RawResult rawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  RawResult result;
  if (!bytes.empty()) {
    // The server may answer and close before it has read everything; that is no failure.
    boost::system::error_code ignored;
    // Write errors are ignored here and reading still proceeds.
    asio::write(socket, asio::buffer(bytes), ignored);
  }
  const auto start = std::chrono::steady_clock::now();
  std::array<char, 4096> chunk{};
  // Each read re-arms itself from its handler until an error, so reading continues chunk by chunk
  // without a loop.
  std::function<void()> readMore = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, size_t n) {
      // Appends the bytes before checking the error, so data delivered together with an error is
      // kept.
      result.received.append(chunk.data(), n);
      if (ec) {
        // Any read error, end of stream included, counts as the server closing; on a timeout
        // closedByServer stays false.
        result.closedByServer = true;
        ioc.stop();
        return;
      }
      readMore();
    });
  };
  readMore();
  ioc.run_for(timeout);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return result;
}

bool canConnect(int port) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  return !ec;
}

}  // namespace quillon::test
