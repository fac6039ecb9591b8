// The relay server over real sockets on loopback: a real server thread, real plain, TLS and
// WebSocket clients.

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include <boost/asio.hpp>
#include <boost/json.hpp>

#include "support/http_client.h"
#include "support/server_harness.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"
#include "wire/messages.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::HttpOptions;
using test::httpRequest;
using test::ServerHarness;
using test::WsClient;
using test::WsOptions;
using testing::HasSubstr;

namespace asio = boost::asio;

// Holds ports the way another program would: listening on every IPv4 address.
class PortBlocker {
 public:
  void block(int port) {
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(ioc_);
    acceptor->open(asio::ip::tcp::v4());
    acceptor->set_option(asio::socket_base::reuse_address(true));  // past connections in TIME_WAIT
    acceptor->bind({asio::ip::address_v4::any(), static_cast<unsigned short>(port)});
    acceptor->listen();
    acceptors_.push_back(std::move(acceptor));
  }

 private:
  asio::io_context ioc_;
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors_;
};

HttpOptions tls() {
  HttpOptions options;
  options.tls = true;
  options.caPem = test::testCaPem();
  options.host = "localhost";
  return options;
}
HttpOptions method(const std::string& name, bool secure = false) {
  HttpOptions options = secure ? tls() : HttpOptions{};
  options.method = name;
  return options;
}

void expectCors(const test::HttpResult& r) {
  EXPECT_EQ(r.headers.at("access-control-allow-origin"), "*");
  EXPECT_EQ(r.headers.at("access-control-allow-methods"), "POST, GET, OPTIONS, PUT, PATCH, DELETE");
  EXPECT_EQ(r.headers.at("access-control-allow-headers"), "*");
  EXPECT_EQ(r.headers.at("access-control-expose-headers"), "*");
  EXPECT_EQ(r.headers.at("access-control-max-age"), "86400");
}

wire::KeydownEvent keydown(const std::string& id) {
  return {id, {wire::KeyEventType::UP}, {}};
}
std::string keydownJson(const std::string& id) {
  return R"({"id":")" + id +
         R"(","payload":{"keyEventType":"up"},"type":null,"wsEventType":"keydown-event"})";
}

TEST(ServerPortsTest, BindsTheFirstPairAndReleasesItOnStop) {
  ServerHarness server;
  EXPECT_EQ(server.startReady(), 1357);
  EXPECT_EQ(httpRequest(1357, "/health").status, 200);
  EXPECT_EQ(httpRequest(1358, "/health", tls()).status, 200);
  ASSERT_TRUE(server.stop(2s));
  EXPECT_FALSE(test::canConnect(1357));
  EXPECT_FALSE(test::canConnect(1358));
}

TEST(ServerPortsTest, MovesUpWhenThePlainPortIsTaken) {
  PortBlocker blocker;
  blocker.block(1357);
  ServerHarness server;
  EXPECT_EQ(server.startReady(), 1358);
  EXPECT_EQ(httpRequest(1358, "/health").status, 200);
  EXPECT_EQ(httpRequest(1359, "/health", tls()).status, 200);
}

TEST(ServerPortsTest, MovesUpTwiceWhenOnlyTheTlsPortIsTaken) {
  PortBlocker blocker;
  blocker.block(1358);
  ServerHarness server;
  EXPECT_EQ(server.startReady(), 1359);
  EXPECT_FALSE(test::canConnect(1357)) << "the first attempt's plain port was released";
  EXPECT_EQ(httpRequest(1360, "/health", tls()).status, 200);
}

TEST(ServerPortsTest, FailsAfterTenPairs) {
  PortBlocker blocker;
  for (int port = 1357; port <= 1367; port += 2)
    blocker.block(port);  // every plain port of the ten pairs
  ServerHarness server;
  const auto reply = server.start(server.request());
  const auto* failed = std::get_if<ServerStartFailedEvent>(&reply);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "Failed to start server with error: Failed to listen to 1357 ~ 1367");
}

TEST(ServerPortsTest, ABadCertificateFailsTheStart) {
  ServerHarness server;
  auto request = server.request();
  request.certificate.privateKey = "not a key";
  const auto reply = server.start(request);
  const auto* failed = std::get_if<ServerStartFailedEvent>(&reply);
  ASSERT_NE(failed, nullptr);
  EXPECT_THAT(failed->message,
              testing::StartsWith("Failed to start server with error: invalid private key"));
}

struct RunningServer : testing::Test {
  ServerHarness server;
  int port = 0;
  void SetUp() override {
    port = server.startReady({"https://allowed.example"});
    ASSERT_EQ(port, 1357);
  }
};

TEST_F(RunningServer, HealthAndConfigEnvelopesOnBothPorts) {
  for (const auto& options : {HttpOptions{}, tls()}) {
    const int p = options.tls ? 1358 : 1357;
    const auto health = httpRequest(p, "/health", options);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.headers.at("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(health.body, R"({"data":{"ok":true},"success":true})");
    expectCors(health);

    const auto config = httpRequest(p, "/config", options);
    EXPECT_EQ(config.status, 200);
    EXPECT_THAT(
        config.body,
        testing::StartsWith(
            R"({"data":{"audioConfig":{"bufferDurationMs":50.0,"sampleRate":16000.0},"deviceInfo":{"build":"1","id":")"));
    EXPECT_THAT(config.body,
                HasSubstr(R"(","platform":"linux","version":"1.0.0"}},"success":true})"));
    const auto device = boost::json::parse(config.body).at("data").at("deviceInfo").as_object();
    EXPECT_THAT(std::string(device.at("name").as_string()), testing::MatchesRegex(".+ <.+>"));
    const std::vector<std::string> keys = {"build", "id", "name", "platform", "version"};
    std::vector<std::string> seen;
    for (const auto& member : device) seen.emplace_back(member.key());
    EXPECT_EQ(seen, keys);
  }
}

TEST_F(RunningServer, PathsCompareWithoutCaseAndIgnoreTheQuery) {
  EXPECT_EQ(httpRequest(port, "/CONFIG").status, 200);
  EXPECT_EQ(httpRequest(port, "/Health?x=1").body, R"({"data":{"ok":true},"success":true})");
}

TEST_F(RunningServer, PagesAndCertificateOnTheirOwnPorts) {
  const auto index = httpRequest(1357, "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_THAT(index.body, HasSubstr("index page"));
  const auto crt = httpRequest(1357, "/quillon-ca.crt");
  EXPECT_EQ(crt.status, 200);
  EXPECT_EQ(crt.headers.at("content-type"), "application/octet-stream");
  EXPECT_EQ(crt.body, test::testCertificate().certificateChain);
  const auto check = httpRequest(1358, "/check", tls());
  EXPECT_EQ(check.status, 200);
  EXPECT_THAT(check.body, HasSubstr("check page"));

  EXPECT_EQ(httpRequest(1357, "/check").status, 404);
  EXPECT_EQ(httpRequest(1358, "/", tls()).status, 404);
  EXPECT_EQ(httpRequest(1358, "/quillon-ca.crt", tls()).status, 404);
}

TEST_F(RunningServer, PagesFilesOnBothPortsWithTheirTypes) {
  const struct {
    const char* path;
    const char* type;
    const char* content;
  } files[] = {
      {"/quillon.css", "text/css; charset=utf-8", "body { margin: 0; }"},
      {"/index.js", "text/javascript; charset=utf-8", "// index script"},
      {"/check.js", "text/javascript; charset=utf-8", "// check script"},
  };
  for (const auto& file : files) {
    for (const bool secure : {false, true}) {
      const auto response =
          secure ? httpRequest(1358, file.path, tls()) : httpRequest(1357, file.path);
      EXPECT_EQ(response.status, 200) << file.path << (secure ? " over TLS" : "");
      EXPECT_EQ(response.headers.at("content-type"), file.type) << file.path;
      EXPECT_THAT(response.body, HasSubstr(file.content)) << file.path;
    }
  }
  // Only those names: nothing else of the folder, and no way out of it.
  for (const char* path : {"/index.html", "/check.html", "/../index.js", "/%2e%2e/index.js"})
    EXPECT_EQ(httpRequest(1357, path).status, 404) << path;
}

TEST_F(RunningServer, NotFoundOptionsAndOtherMethodsCarryCors) {
  const auto missing = httpRequest(port, "/nothing/here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 not found");
  expectCors(missing);

  const auto post = httpRequest(port, "/health", method("POST"));
  EXPECT_EQ(post.status, 404);
  expectCors(post);

  for (const char* path : {"/config", "/whatever", "/ws"}) {
    const auto options = httpRequest(port, path, method("OPTIONS"));
    EXPECT_EQ(options.status, 200) << path;
    EXPECT_EQ(options.body, "");
    expectCors(options);
  }
  const auto secureOptions = httpRequest(1358, "/check", method("OPTIONS", true));
  EXPECT_EQ(secureOptions.status, 200);
  expectCors(secureOptions);
}

TEST(ServerPagesTest, AMissingPageIsA500WithTheErrorText) {
  test::TempDir empty;
  ServerHarness server;
  auto request = server.request();
  request.staticDir = empty.path();
  ASSERT_TRUE(std::holds_alternative<ServerReadyEvent>(server.start(request)));
  const auto page = httpRequest(1357, "/");
  EXPECT_EQ(page.status, 500);
  EXPECT_THAT(page.body, HasSubstr(empty.path() + "/index.html"));
  expectCors(page);
  EXPECT_EQ(httpRequest(1357, "/health").status, 200);
}

TEST_F(RunningServer, BroadcastsReachPlainAndTlsClientsInOrder) {
  auto plain = WsClient::connect(1357);
  WsOptions secure;
  secure.tls = true;
  secure.caPem = test::testCaPem();
  secure.host = "localhost";
  auto encrypted = WsClient::connect(1358, secure);
  std::this_thread::sleep_for(100ms);  // let the server register both

  server.post(wire::AudioDataEvent{"a1", {wire::AudioType::SYSTEM, {0.0f, -0.0f, 0.1f}}, {}});
  for (int i = 0; i < 20; ++i) server.post(keydown("k" + std::to_string(i)));

  for (auto* client : {plain.get(), encrypted.get()}) {
    EXPECT_EQ(
        client->readText(2s),
        R"({"id":"a1","payload":{"audioType":"system","data":[0.0,-0.0,0.10000000149011612]},"type":null,"wsEventType":"audio-data-event"})");
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(client->readText(2s), keydownJson("k" + std::to_string(i)));
  }
}

TEST_F(RunningServer, AnEventWithoutJsonFormReachesNoClientAndDisturbsNothing) {
  auto client = WsClient::connect(port);
  std::this_thread::sleep_for(100ms);
  server.post(wire::AudioDataEvent{
      "nan", {wire::AudioType::MIC, {0.5f, std::numeric_limits<float>::quiet_NaN()}}, {}});
  server.post(keydown("after"));
  EXPECT_EQ(client->readText(2s), keydownJson("after"));
}

TEST_F(RunningServer, AfterAClientLeavesTheOthersStillReceive) {
  auto leaving = WsClient::connect(port);
  auto staying = WsClient::connect(port);
  std::this_thread::sleep_for(100ms);
  leaving->close();
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 5; ++i) server.post(keydown("s" + std::to_string(i)));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(staying->readText(2s), keydownJson("s" + std::to_string(i)));
}

TEST_F(RunningServer, ClientTextReachesTheUiThreadOnceAndBinaryIsOnlyLogged) {
  auto client = WsClient::connect(port);
  const std::string command =
      R"({"id":"c1","payload":"","type":"client-copy-text-command","wsEventType":"client-copy-text-command"})";
  client->sendBinary("\x01\x02 binary");
  client->sendText(command);
  client->sendText("not json at all");
  EXPECT_EQ(server.nextCommand(2s), command);
  EXPECT_EQ(server.nextCommand(2s), "not json at all");
  EXPECT_FALSE(server.nextCommand(300ms));
  // The connection survived the binary frame and the malformed text.
  server.post(keydown("alive"));
  EXPECT_EQ(client->readText(2s), keydownJson("alive"));
}

TEST_F(RunningServer, WebSocketOriginsAreChecked) {
  WsOptions foreign;
  foreign.origin = "https://evil.example";
  EXPECT_THAT([&] { WsClient::connect(port, foreign); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("status 403")));

  WsOptions own;
  own.origin = "http://127.0.0.1:1357";
  EXPECT_NO_THROW(WsClient::connect(port, own));
  WsOptions configured;
  configured.origin = "https://allowed.example";
  EXPECT_NO_THROW(WsClient::connect(port, configured));
  WsOptions secureOwn;
  secureOwn.tls = true;
  secureOwn.host = "localhost";
  secureOwn.origin = "https://localhost:1358";
  EXPECT_NO_THROW(WsClient::connect(1358, secureOwn));
  EXPECT_NO_THROW(WsClient::connect(port));  // no Origin: a phone app or a native client
}

TEST_F(RunningServer, BadInputNeverStopsTheServer) {
  struct Case {
    const char* name;
    std::string bytes;
    int plainOrTls;  // which port
    bool expect400;
  };
  const Case cases[] = {
      {"garbage", "\x16\x03\x01 this is not HTTP\r\n\r\n", 1357, true},
      {"oversize header", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n", 1357,
       true},
      {"oversize body", "POST /health HTTP/1.1\r\nContent-Length: 10000000\r\n\r\nabc", 1357, true},
      {"plain HTTP to the TLS port", "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n", 1358,
       false},
      {"TLS handshake that never finishes", "", 1358, false},
      {"half a request", "GET /hea", 1357, false},
  };
  for (const auto& c : cases) {
    const auto result = test::rawExchange(c.plainOrTls, c.bytes, 3s);
    EXPECT_TRUE(result.closedByServer) << c.name;
    if (c.expect400) {
      EXPECT_THAT(result.received, testing::StartsWith("HTTP/1.1 400")) << c.name;
    }
    EXPECT_EQ(httpRequest(1357, "/health").status, 200) << "after " << c.name;
    EXPECT_EQ(httpRequest(1358, "/health", tls()).status, 200) << "after " << c.name;
  }
}

TEST_F(RunningServer, IdleHttpConnectionsCloseAfterOneSecondWebSocketsStay) {
  const auto idle = test::rawExchange(port, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", 4s);
  EXPECT_TRUE(idle.closedByServer);
  EXPECT_THAT(idle.received, testing::StartsWith("HTTP/1.1 200"));
  EXPECT_GE(idle.elapsed, 900ms);
  EXPECT_LT(idle.elapsed, 2500ms);

  auto client = WsClient::connect(port);
  EXPECT_FALSE(client->waitClosed(2500ms));
  server.post(keydown("still here"));
  EXPECT_EQ(client->readText(2s), keydownJson("still here"));
}

TEST_F(RunningServer, AnOversizedClientMessageClosesOnlyThatConnection) {
  auto big = WsClient::connect(port);
  auto other = WsClient::connect(port);
  std::this_thread::sleep_for(100ms);
  try {
    big->sendText(std::string((1 << 20) + 1, 'x'));
  } catch (const std::exception&) {
    // The server may cut the connection while the message is still being written.
  }
  EXPECT_TRUE(big->waitClosed(3s));
  EXPECT_FALSE(server.nextCommand(200ms));
  server.post(keydown("other"));
  EXPECT_EQ(other->readText(2s), keydownJson("other"));
}

TEST_F(RunningServer, AClientThatStopsReadingDelaysNoOneAndLosesOnlyAudio) {
  auto stalled = WsClient::connect(port);  // never reads until the end
  std::atomic<int> received{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto fast = WsClient::connect(port);
    while (!done) {
      if (fast->readText(100ms)) ++received;
    }
  });
  std::this_thread::sleep_for(200ms);

  // 20 MB of audio at 500 frames a second (sixteen times the real rate): far more than the
  // socket buffers hold for the stalled client, well within what a reading client takes.
  const std::vector<float> frame(1024, 0.123456789f);
  const int frames = 1000;
  for (int i = 0; i < frames; ++i) {
    server.post(wire::AudioDataEvent{"f" + std::to_string(i), {wire::AudioType::MIC, frame}, {}});
    if (i % 50 == 49) std::this_thread::sleep_for(100ms);
  }
  server.post(keydown("last"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (received < frames + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  done = true;
  reader.join();
  EXPECT_EQ(received, frames + 1) << "the reading client got every event";

  // The stalled client lost audio frames but keeps the key press, and is still connected.
  int audio = 0;
  bool sawKey = false;
  while (auto text = stalled->readText(1s)) {
    if (text->find("keydown-event") != std::string::npos)
      sawKey = true;
    else
      ++audio;
  }
  EXPECT_TRUE(sawKey);
  EXPECT_LT(audio, frames);
  EXPECT_GT(audio, 0);
}

TEST_F(RunningServer, AClientFarBehindOnEventsThatCannotBeDroppedIsClosed) {
  auto stalled = WsClient::connect(port);
  auto reading = WsClient::connect(port);
  std::this_thread::sleep_for(100ms);
  const std::string picture(512 * 1024, 'A');
  for (int i = 0; i < 40; ++i) {  // 20 MB of screenshots
    server.post(wire::ClipboardImageEvent{
        "p" + std::to_string(i), {"data:image/jpeg;base64," + picture}, {}});
    EXPECT_TRUE(reading->readText(5s)) << i;
  }
  EXPECT_TRUE(stalled->waitClosed(5s));
}

TEST_F(RunningServer, StopCutsClientsAndAnswers) {
  auto client = WsClient::connect(port);
  std::this_thread::sleep_for(100ms);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.stop(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  EXPECT_TRUE(client->waitClosed(2s));
  EXPECT_FALSE(test::canConnect(1357));
}

}  // namespace
}  // namespace quillon
