#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace quillon::test {

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct HttpOptions {
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  bool tls = false;
  std::string caPem;  // TLS: trust this CA and check the host name; empty: no verification
  std::string host = "127.0.0.1";
  std::chrono::milliseconds timeout{5000};
};

// One request over a fresh connection to 127.0.0.1:port. Throws on connection failures.
HttpResult httpRequest(int port, const std::string& target, const HttpOptions& options = {});

// Sends raw bytes over plain TCP and returns everything received until the server closes the
// connection or `timeout` passes; `closedByServer` tells which.
struct RawResult {
  std::string received;
  bool closedByServer = false;
  std::chrono::milliseconds elapsed{0};
};
RawResult rawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout);

// Whether a TCP connection to 127.0.0.1:port is accepted.
bool canConnect(int port);

}  // namespace quillon::test
