#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace quillon::test {

struct WsOptions {
  bool tls = false;
  std::optional<std::string> origin;
  std::string caPem;  // TLS: trust this CA and check the host name
  std::string host = "127.0.0.1";
  std::string path = "/ws";
};

// A WebSocket client on its own io_context. It reads only while the test waits in
// readText()/waitClosed(), so between those calls it behaves like a client that stopped
// reading.
class WsClient {
 public:
  virtual ~WsClient() = default;
  // Throws when the connection or the upgrade fails (a refused upgrade names its status).
  static std::unique_ptr<WsClient> connect(int port, const WsOptions& options = {});

  virtual void sendText(const std::string& text) = 0;
  virtual void sendBinary(const std::string& bytes) = 0;
  // The next text message, or nothing when none arrives in time or the connection closed.
  virtual std::optional<std::string> readText(std::chrono::milliseconds timeout) = 0;
  // True when the server closed the connection within the time.
  virtual bool waitClosed(std::chrono::milliseconds timeout) = 0;
  virtual bool closed() const = 0;
  virtual void close() = 0;
};

}  // namespace quillon::test
