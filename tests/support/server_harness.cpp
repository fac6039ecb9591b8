/*
 * A shared server fixture and a harness that drives a real server thread without Qt. The fixture
 * is built once per process on first use: a freshly generated local certificate chain and a static
 * folder under the test home holding five small files. ServerHarness runs runServerThread on a
 * WorkerThread; replies arrive through receiver_, whose handler runs on mailbox_ and appends them
 * to replies_, so replies are handled only while next() runs the mailbox. start must come first:
 * it keeps the thread's port from a ServerReadyEvent, which post and stop then use.
 */
#include "support/server_harness.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "server/certificate_store.h"
#include "server/server_thread.h"
#include "support/temp_dir.h"
#include "support/test_home.h"

namespace quillon::test {

namespace {
struct Fixture {
  GeneratedCertificate generated = generateLocalCertificate();
  // The server key with a chain of the server certificate followed by the CA certificate.
  Certificate certificate{generated.serverPrivateKey,
                          generated.serverCertificate + generated.caCertificate};
  std::string staticDir;
  Fixture() {
    // Relies on useFreshHome having set the test home before first use, as both test mains do.
    staticDir = testHome() + "/static";
    std::filesystem::create_directories(staticDir);
    writeAll(staticDir + "/index.html", "<!doctype html><title>index page</title>");
    writeAll(staticDir + "/check.html", "<!doctype html><title>check page</title>");
    writeAll(staticDir + "/quillon.css", "body { margin: 0; }");
    writeAll(staticDir + "/index.js", "'use strict'; // index script");
    writeAll(staticDir + "/check.js", "'use strict'; // check script");
  }
};
Fixture& fixture() {
  // Function-local static: generated on first call and shared by every test in the process.
  static Fixture f;
  return f;
}
}  // namespace

const Certificate& testCertificate() {
  return fixture().certificate;
}
const std::string& testCaPem() {
  return fixture().generated.caCertificate;
}
const std::string& testStaticDir() {
  return fixture().staticDir;
}

ServerHarness::ServerHarness()
    : receiver_(mailbox_.schedule(),
                [this](ServerReply& reply) { replies_.push_back(std::move(reply)); }) {}

ServerHarness::~ServerHarness() {
  // Stops only a thread that reported ready and still runs.
  if (sendPort_.valid() && thread_.running()) stop();
}

ServerStartRequest ServerHarness::request() const {
  // Positional: the reply port, the test certificate, the static folder, no allowed origins, and
  // 1357 as the port.
  return ServerStartRequest{receiver_.port(), testCertificate(), testStaticDir(), {}, 1357};
}

ServerReply ServerHarness::start(ServerStartRequest request) {
  thread_ = WorkerThread([request = std::move(request)](StopFlag stop) mutable {
    runServerThread(std::move(request), std::move(stop));
  });
  auto reply = next(std::chrono::seconds(10));
  if (!reply) throw std::runtime_error("the server thread did not report");
  if (auto* ready = std::get_if<ServerReadyEvent>(&*reply)) sendPort_ = ready->sendPort;
  // A thread that reports a failed start is expected to end, so it is joined here.
  if (std::holds_alternative<ServerStartFailedEvent>(*reply)) thread_.join();
  return *reply;
}

int ServerHarness::startReady(std::vector<std::string> allowedOrigins) {
  auto req = request();
  req.allowedOrigins = std::move(allowedOrigins);
  const auto reply = start(std::move(req));
  const auto* ready = std::get_if<ServerReadyEvent>(&reply);
  if (ready == nullptr) {
    ADD_FAILURE() << "server did not start: " << std::get<ServerStartFailedEvent>(reply).message;
    return 0;
  }
  return ready->port;
}

std::optional<ServerReply> ServerHarness::next(std::chrono::milliseconds timeout) {
  // Runs the mailbox until a reply is queued or the deadline passes; replies come out in arrival
  // order.
  if (!mailbox_.runUntil([this] { return !replies_.empty(); },
                         std::chrono::steady_clock::now() + timeout)) {
    return std::nullopt;
  }
  ServerReply reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

std::optional<std::string> ServerHarness::nextCommand(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Waits again with only the time left, dropping replies that are not commands.
    auto reply = next(left);
    if (!reply) return std::nullopt;
    if (auto* command = std::get_if<ServerReceivedCommand>(&*reply)) return command->event;
  }
}

bool ServerHarness::stop(std::chrono::milliseconds timeout) {
  // Returns false at once when the post fails, for instance before a ready report or after the
  // thread has ended.
  if (!sendPort_.post(ServerStopRequestEvent{})) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto reply = next(left);
    if (!reply) return false;
    if (std::holds_alternative<ServerStopSuccessEvent>(*reply)) {
      // Joins, then clears the port so the destructor does not ask for a second stop; other
      // replies seen while waiting are discarded.
      thread_.join();
      sendPort_ = {};
      return true;
    }
  }
}

}  // namespace quillon::test
