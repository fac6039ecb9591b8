// The relay controller without widgets, with a real relay server on loopback, real WebSocket
// clients and capture threads over the scripted audio backend.

#include <gmock/gmock.h>

#include <boost/json.hpp>

#include <filesystem>
#include <set>

#include "platform/fake/scripted_audio_backend.h"
#include "support/await_task.h"
#include "support/http_client.h"
#include "support/qt_spin.h"
#include "support/server_harness.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"
#include "ui/audio_page_state.h"
#include "desktop/asset_bundle.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::spinFor;
using test::spinUntil;
using test::WsClient;

class PagesBundle : public AssetBundle {
 public:
  std::vector<std::string> listAssets() const override {
    return {"assets/static/index.html", "assets/static/check.html"};
  }
  std::string load(const std::string& name) const override { return "<html>" + name + "</html>"; }
};

struct AudioPageStateTest : testing::Test {
  test::TempDir dir;
  KeyValueStore store{dir / "store.json"};
  std::shared_ptr<platform::ScriptedAudioBackend> backend =
      std::make_shared<platform::ScriptedAudioBackend>();
  std::shared_ptr<BackendAudioService> audio;
  std::unique_ptr<AudioPageState> state;
  std::vector<std::string> toasts;
  std::vector<quint64> closed;

  void SetUp() override {
    store.load();
    backend->devices = {{"Mic", AudioDeviceType::input, "mic-1", true},
                        {"Speakers", AudioDeviceType::output, "out-1", true}};
    audio = std::make_shared<BackendAudioService>(backend, BackendAudioService::Options{});
    Settings settings;
    settings.tlsCertificateChain = test::testCertificate().certificateChain;
    settings.tlsPrivateKey = test::testCertificate().privateKey;
    state = std::make_unique<AudioPageState>(
        AudioPageState::Dependencies{audio,
                                     &store,
                                     settings,
                                     dir / "cache",
                                     dir / "config",
                                     std::make_shared<PagesBundle>(),
                                     {}});
    QObject::connect(
        state.get(), &AudioPageState::toastShown,
        [this](quint64, const QString& text) { toasts.push_back(text.toStdString()); });
    QObject::connect(state.get(), &AudioPageState::toastClosed,
                     [this](quint64 handle) { closed.push_back(handle); });
  }
  void TearDown() override {
    if (state->server() && state->server()->isRunning()) awaitTask(state->server()->stop());
  }
  bool running() const { return state->server() && state->server()->isRunning(); }
  std::string kindOf(const std::string& text) {
    return std::string(boost::json::parse(text).at("wsEventType").as_string());
  }
};

TEST_F(AudioPageStateTest, TheFirstStartShowsOnlyTheSuccessToast) {
  state->initState();
  EXPECT_TRUE(state->isReady());
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  spinFor(50ms);
  EXPECT_EQ(toasts, std::vector<std::string>{"服务启动成功"});
  EXPECT_EQ(state->server()->port(), 1357);
  ASSERT_TRUE(state->version());
  EXPECT_EQ(state->version()->toText(), "v1.0.0+1");
  EXPECT_TRUE(std::filesystem::exists(dir / "cache/assets/static/index.html"));
  EXPECT_EQ(test::httpRequest(1357, "/").body, "<html>assets/static/index.html</html>");
}

TEST_F(AudioPageStateTest, FramesOfEachKindAndErrorsReachTheClients) {
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  auto client = WsClient::connect(1357);
  const auto devices = awaitTask(audio->getDevices(AudioDeviceType::input));
  const auto outputs = awaitTask(audio->getDevices(AudioDeviceType::output));
  awaitTask(audio->listen(devices[0]));
  awaitTask(audio->listen(outputs[0]));
  std::set<std::string> audioTypes;
  spinUntil(
      [&] {
        while (auto text = client->readText(10ms)) {
          const auto json = boost::json::parse(*text);
          EXPECT_EQ(json.at("wsEventType").as_string(), "audio-data-event");
          EXPECT_TRUE(json.at("type").is_null());
          EXPECT_EQ(json.at("id").as_string().size(), 21u);
          EXPECT_EQ(json.at("payload").at("data").as_array().size(), 1024u);
          audioTypes.insert(std::string(json.at("payload").at("audioType").as_string()));
        }
        return audioTypes.size() == 2;
      },
      5s);
  EXPECT_EQ(audioTypes, (std::set<std::string>{"mic", "system"}));

  // A device failure goes to the clients as a server error.
  testing::internal::CaptureStdout();
  backend->endpoint(0)->failFromNow(-2147467259);
  bool sawError = false;
  spinUntil(
      [&] {
        while (auto text = client->readText(10ms)) {
          if (kindOf(*text) == "server-error-event") {
            EXPECT_EQ(boost::json::parse(*text).at("payload").at("message").as_string(),
                      "[ERR(-2147467259)] failed to get next packet size, failed to get next "
                      "packet size");
            sawError = true;
          }
        }
        return sawError;
      },
      3s);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sawError);
}

TEST_F(AudioPageStateTest, RestartStopsTheOldServerFirstAndStopShowsNoToast) {
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  auto first = state->server();
  toasts.clear();
  auto restart = state->startServer();
  ASSERT_TRUE(spinUntil([&] { return state->server() != first && running(); }, 12s));
  spinFor(50ms);
  EXPECT_FALSE(first->isRunning());
  EXPECT_EQ(toasts, (std::vector<std::string>{"正在启动服务……", "服务启动成功"}));
  EXPECT_EQ(closed.size(), 2u) << "each toast closes the one before it";
  EXPECT_EQ(state->server()->port(), 1357) << "the old server released its ports first";

  toasts.clear();
  awaitTask(state->stopServer());
  EXPECT_FALSE(state->server()->isRunning());
  EXPECT_TRUE(toasts.empty());
  EXPECT_FALSE(test::canConnect(1357));
  // Events after the stop go to the ended thread and are lost.
  state->sendToClients(wire::KeydownEvent{"k", {wire::KeyEventType::UP}, {}});
}

TEST_F(AudioPageStateTest, WhatTheServiceRowAndAddressAreaShow) {
  auto row = state->serviceRow();
  EXPECT_EQ(row.title, "音频转发服务已停止");
  EXPECT_EQ(row.subtitle, "用于转发音频数据");
  EXPECT_EQ(state->addressArea().message, "服务未启动");

  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  row = state->serviceRow();
  EXPECT_EQ(row.title, "音频转发服务已启用");
  EXPECT_EQ(row.subtitle, "端口号：1357");
  const auto area = state->addressArea();
  std::string joined;
  for (const auto& ip : state->displayIps())
    joined += (joined.empty() ? "" : ";") + ip.ip + ":1357";
  EXPECT_EQ(state->getIpText(), joined);
  if (state->displayIps().empty()) {
    EXPECT_THAT(area.message, testing::StartsWith("没有识别到有效地址"));
  } else {
    EXPECT_TRUE(area.message.empty());
    EXPECT_EQ(area.chips.size(), state->displayIps().size());
    EXPECT_EQ(area.chips[0], state->displayIps()[0].ip + ":1357");
  }

  // After a stop the chips give way to "服务未启动", and the copied text keeps the last start's.
  awaitTask(state->stopServer());
  EXPECT_EQ(state->addressArea().message, "服务未启动");
  EXPECT_EQ(state->serviceRow().title, "音频转发服务已停止");
  EXPECT_EQ(state->getIpText(), joined);
}

TEST_F(AudioPageStateTest, ToastsReplaceEachOtherOnlyOnceReady) {
  EXPECT_FALSE(state->showToast("before ready"));
  state->initState();
  const auto first = state->showToast("一");
  const auto second = state->showToast("二");
  ASSERT_TRUE(first && second);
  EXPECT_THAT(closed, testing::Contains(*first));
  EXPECT_EQ(state->lastToast(), second);
  state->toastGone(*second);
  EXPECT_FALSE(state->lastToast());
  spinUntil([&] { return running(); }, 10s);
}

TEST_F(AudioPageStateTest, CommandsAreDispatchedOnce) {
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  int copies = 0, shots = 0;
  QObject::connect(state.get(), &AudioPageState::copyTextRequested, [&] { ++copies; });
  QObject::connect(state.get(), &AudioPageState::screenshotRequested, [&] { ++shots; });
  auto client = WsClient::connect(1357);
  const std::string copy =
      R"({"id":"c","payload":"","type":"client-copy-text-command","wsEventType":"client-copy-text-command"})";
  const std::string shot =
      R"({"id":"s","payload":"","type":"client-screenshot-command","wsEventType":"client-screenshot-command"})";
  client->sendText(copy);
  client->sendText(copy);
  client->sendText(shot);
  ASSERT_TRUE(spinUntil([&] { return copies == 1 && shots == 1; }, 3s));
  spinFor(300ms);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(shots, 1);
}

}  // namespace
}  // namespace quillon
