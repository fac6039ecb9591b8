// ServerService on a Qt event loop, as the relay controller uses it, over real sockets.

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <boost/asio.hpp>

#include "server/server_service.h"
#include "server/server_thread.h"
#include "support/await_task.h"
#include "support/qt_spin.h"
#include "support/http_client.h"
#include "support/server_harness.h"
#include "support/ws_client.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;
using test::WsClient;

// Default options; tests change single fields such as threadBody or stopTimeout on a copy.
ServerService::Options options() {
  return ServerService::Options{};
}

// Runs the asynchronous create to its end on a nested event loop through awaitTask, so a failed
// start surfaces as an exception thrown from this call, which the ThrowsMessage checks rely on.
std::shared_ptr<ServerService> create(ServerService::Options opts = options()) {
  return test::awaitTask(
      ServerService::create(test::testCertificate(), test::testStaticDir(), std::move(opts)));
}

// Builds a client command with the kind in both "type" and "wsEventType" and an empty payload,
// e.g. command("dup", "client-screenshot-command") gives
// {"id":"dup","payload":"","type":"client-screenshot-command","wsEventType":"client-screenshot-command"}.
std::string command(const std::string& id, const std::string& kind) {
  return R"({"id":")" + id + R"(","payload":"","type":")" + kind + R"(","wsEventType":")" + kind +
         R"("})";
}

// The default service is expected to listen on 1357 and to stop within two seconds, after which
// the port refuses connections.
TEST(ServerServiceTest, CreateStopAndEventsToClients) {
  auto service = create();
  ASSERT_TRUE(service);
  EXPECT_TRUE(service->isRunning());
  EXPECT_EQ(service->port(), 1357);

  auto client = WsClient::connect(1357);
  // Spins 100 ms unconditionally so the server has time to take the new connection before the
  // event is posted, since the client is expected to receive it.
  spinUntil([] { return false; }, 100ms);
  // The expected text shows the quote inside the payload escaped, the non-ASCII text passed
  // through unescaped, and "type" written as null for a server event.
  service->sendPort().post(wire::ClipboardTextEvent{"t1", {"你好 \"world\""}, {}});
  EXPECT_EQ(
      client->readText(2s),
      R"({"id":"t1","payload":{"text":"你好 \"world\""},"type":null,"wsEventType":"clipboard-text-event"})");

  QElapsedTimer timer;
  timer.start();
  test::awaitTask(service->stop());
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_FALSE(service->isRunning());
  // Checks the listener itself is gone, not just that the service reports it is not running.
  EXPECT_FALSE(test::canConnect(1357));
  // Events for an ended thread are lost without notice.
  EXPECT_FALSE(service->sendPort().post(wire::ClipboardTextEvent{"t2", {"late"}, {}}));
}

TEST(ServerServiceTest, ACommandFromTwoClientsIsActedOnOnce) {
  auto service = create();
  std::vector<wire::ClientCommand> received;
  auto subscription =
      service->commands().listen([&](const wire::ClientCommand& c) { received.push_back(c); });

  auto first = WsClient::connect(1357);
  // The second client connects with TLS on 1358, so the same id arrives once over each of two
  // connections.
  auto second = WsClient::connect(1358, [] {
    test::WsOptions o;
    o.tls = true;
    return o;
  }());
  first->sendText(command("dup", "client-screenshot-command"));
  second->sendText(command("dup", "client-screenshot-command"));
  second->sendText(command("copy-1", "client-copy-text-command"));
  // A keydown event is expected not to reach the command listener: only two commands are counted.
  second->sendText(R"({"id":"k","type":"keydown-event"})");
  ASSERT_TRUE(spinUntil([&] { return received.size() >= 2; }, 3s));
  // Keeps spinning 300 ms after the second command so that a duplicate delivery would arrive
  // before the exact count is checked.
  spinUntil([] { return false; }, 300ms);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<wire::ClientScreenShotCommand>(received[0]));
  EXPECT_EQ(std::get<wire::ClientScreenShotCommand>(received[0]).id, "dup");
  EXPECT_TRUE(std::holds_alternative<wire::ClientCopyTextCommand>(received[1]));
  test::awaitTask(service->stop());
}

TEST(ServerServiceTest, AStartWithAllPortsTakenFailsWithTheThreadsReason) {
  boost::asio::io_context ioc;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> blockers;
  // Takes every second port from 1357 to 1367 (1357, 1359, … 1367, six in all); the expected error
  // names that whole range.
  for (int port = 1357; port <= 1367; port += 2) {
    blockers.push_back(std::make_unique<boost::asio::ip::tcp::acceptor>(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(),
                                            static_cast<unsigned short>(port))));
  }
  // The thread's reason is expected inside the create error, after the "Failed to start server
  // with error: " prefix.
  EXPECT_THAT([] { create(); },
              testing::ThrowsMessage<std::runtime_error>(
                  "Failed to start server with error: Failed to listen to 1357 ~ 1367"));
}

TEST(ServerServiceTest, AThreadThatNeverAnswersFailsTheCreateAfterTenSeconds) {
  auto opts = options();
  std::atomic<bool> stopSeen{false};
  // Replaces the server thread with one that never posts to the request's port and only polls the
  // stop flag every 10 ms.
  opts.threadBody = [&stopSeen](ServerStartRequest, StopFlag stop) {
    while (!stop->load()) std::this_thread::sleep_for(10ms);
    stopSeen = true;
  };
  QElapsedTimer timer;
  timer.start();
  EXPECT_THAT([&] { create(opts); },
              testing::ThrowsMessage<std::runtime_error>("Failed to create server"));
  // The bounds 9.9 s and 12 s bracket the ten-second wait for the first report, allowing for timer
  // slack.
  EXPECT_GE(timer.elapsed(), 9900);
  EXPECT_LT(timer.elapsed(), 12000);
  // The silent thread was told to end.
  EXPECT_TRUE(spinUntil([&] { return stopSeen.load(); }, 2s));
}

TEST(ServerServiceTest, AThreadThatIgnoresStopIsEndedByForceAfterTheLimit) {
  auto opts = options();
  // Shortens the wait for a stop answer so the forced end happens after about half a second.
  opts.stopTimeout = 500ms;
  // Reports ready like a server thread, then never handles its port again.
  opts.threadBody = [](ServerStartRequest request, StopFlag stop) {
    // A receiver whose scheduler and handler do nothing, so stop requests posted to its port are
    // never acted on.
    PortReceiver<ServerThreadMessage> ignored([](std::function<void()>) {},
                                              [](ServerThreadMessage&) {});
    // Reports ready with port 4242, which the service is then expected to return from port().
    request.sendPort.post(ServerReadyEvent{4242, ignored.port()});
    while (!stop->load()) std::this_thread::sleep_for(10ms);
  };
  auto service = create(opts);
  EXPECT_EQ(service->port(), 4242);
  QElapsedTimer timer;
  timer.start();
  test::awaitTask(service->stop());
  // 450 rather than 500 leaves room for timer rounding; the stop is expected to take about the
  // full stopTimeout.
  EXPECT_GE(timer.elapsed(), 450);
  EXPECT_FALSE(service->isRunning());
}

}  // namespace
}  // namespace quillon
