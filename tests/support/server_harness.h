#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/mailbox.h"
#include "core/port.h"
#include "core/worker_thread.h"
#include "server/server_messages.h"

namespace quillon::test {

// The certificate every server test uses: generated once per test program.
const Certificate& testCertificate();
// The CA certificate that signed it (PEM), for clients that verify the server.
const std::string& testCaPem();
// A static folder with index.html and check.html.
const std::string& testStaticDir();

// Runs a real server thread the way the UI does, without Qt: the test thread receives the
// thread's replies through a port and handles them when it waits.
class ServerHarness {
 public:
  ServerHarness();
  ~ServerHarness();

  // Starts the thread and waits for its first report.
  ServerReply start(ServerStartRequest request);
  // Starts with the test certificate and static folder; fails the test unless ready.
  int startReady(std::vector<std::string> allowedOrigins = {});

  // The next reply of the given kind, skipping others (ServerReceivedCommand are kept).
  std::optional<ServerReply> next(std::chrono::milliseconds timeout);
  std::optional<std::string> nextCommand(std::chrono::milliseconds timeout);

  bool post(ServerThreadMessage message) { return sendPort_.post(std::move(message)); }
  // Asks the thread to stop; true when it answered with ServerStopSuccessEvent in time.
  bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  ServerStartRequest request() const;

 private:
  Mailbox mailbox_;
  std::deque<ServerReply> replies_;
  PortReceiver<ServerReply> receiver_;
  WorkerThread thread_;
  Port<ServerThreadMessage> sendPort_;
};

}  // namespace quillon::test
