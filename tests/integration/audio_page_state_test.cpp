// The relay controller without widgets, with a real relay server on loopback, real WebSocket
// clients and capture threads over the scripted audio backend.

#include <gmock/gmock.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/fake/scripted_audio_backend.h"
#include "support/await_task.h"
#include "support/http_client.h"
#include "support/qt_spin.h"
#include "support/server_harness.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"
#include "ui/audio_page_state.h"
#include "desktop/asset_bundle.h"
#include "platform/fake/scripted_global_hotkeys.h"
#include "platform/fake/scripted_screen_grabber.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::spinFor;
using test::spinUntil;
using test::WsClient;

// Stands in for the shipped assets with two static pages whose content is the asset's own name
// wrapped in html tags, so a served body shows which file answered; for example "/" should return
// "<html>assets/static/index.html</html>".
class PagesBundle : public AssetBundle {
 public:
  std::vector<std::string> listAssets() const override {
    return {"assets/static/index.html", "assets/static/check.html"};
  }
  std::string load(const std::string& name) const override { return "<html>" + name + "</html>"; }
};

// Builds an AudioPageState over a scripted backend with one default input ("mic-1") and one
// default output ("out-1"), scripted hotkeys and a scripted 640x360 screen grabber. It records
// every toast text shown and every toast handle closed, so tests can check the sequence of toasts.
struct AudioPageStateTest : testing::Test {
  test::TempDir dir;
  KeyValueStore store{dir / "store.json"};
  std::shared_ptr<platform::ScriptedAudioBackend> backend =
      std::make_shared<platform::ScriptedAudioBackend>();
  std::shared_ptr<BackendAudioService> audio;
  // The unique_ptr made in SetUp is moved into HotkeyService, which then owns the object; this raw
  // pointer is only for pressing keys and reading registrations, and is valid only while
  // hotkeyService lives.
  platform::ScriptedGlobalHotkeys* hotkeys = nullptr;  // owned by the service
  std::shared_ptr<HotkeyService> hotkeyService;
  // The 640x360 size is what the "captured screen, size: 640x360" log lines in the tests below
  // expect.
  std::shared_ptr<platform::ScriptedScreenGrabber> grabber =
      std::make_shared<platform::ScriptedScreenGrabber>(640, 360, 96);
  std::unique_ptr<AudioPageState> state;
  std::vector<std::string> toasts;
  std::vector<quint64> closed;

  void SetUp() override {
    // The store is loaded before the page state is built on it, so the state starts from whatever
    // the file holds (nothing, in a fresh temp dir).
    store.load();
    backend->devices = {{"Mic", AudioDeviceType::input, "mic-1", true},
                        {"Speakers", AudioDeviceType::output, "out-1", true}};
    audio = std::make_shared<BackendAudioService>(backend, BackendAudioService::Options{});
    Settings settings;
    settings.tlsCertificateChain = test::testCertificate().certificateChain;
    settings.tlsPrivateKey = test::testCertificate().privateKey;
    // The pointer is taken before the move, because after std::move the unique_ptr no longer holds
    // the object.
    auto scripted = std::make_unique<platform::ScriptedGlobalHotkeys>();
    hotkeys = scripted.get();
    hotkeyService = std::make_shared<HotkeyService>(std::move(scripted));
    // The field order must match AudioPageState::Dependencies; the empty braces leave that member
    // default-constructed.
    state = std::make_unique<AudioPageState>(
        AudioPageState::Dependencies{audio,
                                     &store,
                                     settings,
                                     dir / "cache",
                                     dir / "config",
                                     std::make_shared<PagesBundle>(),
                                     {},
                                     std::make_shared<ClipboardWatcher>(),
                                     hotkeyService,
                                     grabber});
    // Toast texts are stored as UTF-8 std::string so they can be compared with the literals in the
    // tests.
    QObject::connect(
        state.get(), &AudioPageState::toastShown,
        [this](quint64, const QString& text) { toasts.push_back(text.toStdString()); });
    QObject::connect(state.get(), &AudioPageState::toastClosed,
                     [this](quint64 handle) { closed.push_back(handle); });
  }
  void TearDown() override {
    // Stops a server left running so its ports are free again before the next test binds 1357;
    // tests that never started one skip the stop.
    if (state->server() && state->server()->isRunning()) awaitTask(state->server()->stop());
  }
  // server() can be null before initState has created a server, so it is checked before isRunning.
  bool running() const { return state->server() && state->server()->isRunning(); }
  std::string kindOf(const std::string& text) {
    // Reads the wsEventType field of a frame; boost::json throws if the text is not JSON or the
    // field is missing or not a string.
    return std::string(boost::json::parse(text).at("wsEventType").as_string());
  }
};

TEST_F(AudioPageStateTest, TheFirstStartShowsOnlyTheSuccessToast) {
  state->initState();
  EXPECT_TRUE(state->isReady());
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  // Gives queued toast signals time to arrive, so a second toast after the success one would be
  // caught by the equality below.
  spinFor(50ms);
  EXPECT_EQ(toasts, std::vector<std::string>{"服务启动成功"});
  EXPECT_EQ(state->server()->port(), 1357);
  ASSERT_TRUE(state->version());
  EXPECT_EQ(state->version()->toText(), "v1.0.0+1");
  // Assets are extracted into the cache folder under their listed paths before the server serves
  // them.
  EXPECT_TRUE(std::filesystem::exists(dir / "cache/assets/static/index.html"));
  EXPECT_EQ(test::httpRequest(1357, "/").body, "<html>assets/static/index.html</html>");
}

// Listening to both devices must yield frames of both audio types on one client: each with a null
// type, a 21-character id and 1024 samples, "mic" for the input and "system" for the output.
TEST_F(AudioPageStateTest, FramesOfEachKindAndErrorsReachTheClients) {
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  auto client = WsClient::connect(1357);
  const auto devices = awaitTask(audio->getDevices(AudioDeviceType::input));
  const auto outputs = awaitTask(audio->getDevices(AudioDeviceType::output));
  awaitTask(audio->listen(devices[0]));
  awaitTask(audio->listen(outputs[0]));
  std::set<std::string> audioTypes;
  // The spinUntil result is not asserted here; a timeout shows up as a missing type in the set
  // comparison below.
  spinUntil(
      [&] {
        // Drains every frame already queued, each read waiting at most 10 ms, before the predicate
        // checks the set again.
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
  // endpoint(0) is the first endpoint the backend opened; from now on its reads fail with this
  // code, and the expected message repeats the failing step twice.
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
  // The restart task is not awaited; spinUntil runs the event loop until a different server object
  // is running.
  auto restart = state->startServer();
  ASSERT_TRUE(spinUntil([&] { return state->server() != first && running(); }, 12s));
  spinFor(50ms);
  EXPECT_FALSE(first->isRunning());
  EXPECT_EQ(toasts, (std::vector<std::string>{"正在启动服务……", "服务启动成功"}));
  // Starting from the one open success toast of initState: the "starting" toast closes it (1),
  // then the new success toast closes the "starting" one (2).
  EXPECT_EQ(closed.size(), 2u) << "each toast closes the one before it";
  EXPECT_EQ(state->server()->port(), 1357) << "the old server released its ports first";

  toasts.clear();
  awaitTask(state->stopServer());
  // After a stop server() still returns the stopped server rather than null.
  EXPECT_FALSE(state->server()->isRunning());
  EXPECT_TRUE(toasts.empty());
  EXPECT_FALSE(test::canConnect(1357));
  // Events after the stop go to the ended thread and are lost.
  state->sendToClients(wire::KeydownEvent{"k", {wire::KeyEventType::UP}, {}});
}

// Before initState the row and address area show the stopped texts; after the start they show the
// port and one chip per displayed address.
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
  // Builds the expected copy text: each address with ":1357", separated by ";", e.g. addresses a
  // and b give "a:1357;b:1357".
  for (const auto& ip : state->displayIps())
    joined += (joined.empty() ? "" : ";") + ip.ip + ":1357";
  EXPECT_EQ(state->getIpText(), joined);
  // The addresses depend on the host's network interfaces, so both the empty and the non-empty
  // case are accepted.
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
  // showToast returns an empty optional before initState has made the state ready, and a handle
  // afterwards.
  EXPECT_FALSE(state->showToast("before ready"));
  state->initState();
  const auto first = state->showToast("一");
  const auto second = state->showToast("二");
  ASSERT_TRUE(first && second);
  EXPECT_THAT(closed, testing::Contains(*first));
  EXPECT_EQ(state->lastToast(), second);
  // Reporting the last toast as gone clears lastToast, so a later toast has nothing to close.
  state->toastGone(*second);
  EXPECT_FALSE(state->lastToast());
  // initState starts the server asynchronously; waiting here lets TearDown see it running and stop
  // it.
  spinUntil([&] { return running(); }, 10s);
}

// Every message of the given kinds a client receives within the time, parsed.
std::vector<boost::json::value> receive(WsClient& client, const std::set<std::string>& kinds,
                                        std::chrono::milliseconds time) {
  // Messages are parsed as they arrive and kept in arrival order.
  std::vector<boost::json::value> messages;
  spinUntil(
      [&] {
        while (auto text = client.readText(5ms)) {
          auto json = boost::json::parse(*text);
          // Frames of other kinds, such as audio data, are dropped.
          if (kinds.count(std::string(json.at("wsEventType").as_string())))
            messages.push_back(std::move(json));
        }
        // Returning false keeps spinning for the whole time, so the call always lasts that long
        // and also catches late or duplicate messages.
        return false;
      },
      time);
  return messages;
}

std::string jpegOfDataUrl(const boost::json::value& event) {
  const std::string url(event.at("payload").at("base64").as_string());
  const std::string prefix = "data:image/jpeg;base64,";
  // rfind starting at position 0 only matches at the start, so this checks that the URL begins
  // with the JPEG data-URL prefix.
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  // Decodes the base64 part into raw bytes so it can be compared with the JPEG file byte for byte.
  return QByteArray::fromBase64(QByteArray::fromStdString(url.substr(prefix.size()))).toStdString();
}

std::string readFile(const std::string& path) {
  // Read in binary mode so the JPEG bytes come back unchanged; a missing file gives an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both clients must get exactly one clipboard text event and one image event: command results go
// to every client, the repeated id is dropped, and the grabber runs once.
TEST_F(AudioPageStateTest, CommandsAnswerEveryClientOnceEach) {
  // Tab, quote and newline check that the text survives JSON escaping on its way to the clients
  // unchanged.
  QGuiApplication::clipboard()->setText("剪贴板\t\"text\"\n");
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  auto asking = WsClient::connect(1357);
  auto other = WsClient::connect(1357);
  const std::string copy =
      R"({"id":"c","payload":"","type":"client-copy-text-command","wsEventType":"client-copy-text-command"})";
  const std::string shot =
      R"({"id":"s","payload":"","type":"client-screenshot-command","wsEventType":"client-screenshot-command"})";
  asking->sendText(copy);
  asking->sendText(copy);  // the same id again: filtered
  asking->sendText(shot);
  for (auto* client : {asking.get(), other.get()}) {
    const auto messages =
        receive(*client, {"clipboard-text-event", "clipboard-image-event"}, 800ms);
    ASSERT_EQ(messages.size(), 2u);
    // The two events may arrive in either order, so they are picked out by kind.
    const auto& text =
        messages[0].at("wsEventType") == "clipboard-text-event" ? messages[0] : messages[1];
    const auto& image = &text == &messages[0] ? messages[1] : messages[0];
    EXPECT_EQ(text.at("payload").at("text").as_string(), "剪贴板\t\"text\"\n");
    // The image sent to the clients must be the same JPEG that was stored as last-screen.jpg in
    // the log folder.
    EXPECT_EQ(jpegOfDataUrl(image),
              readFile(logger().output().getLogFolder() + "/last-screen.jpg"));
  }
  EXPECT_EQ(grabber->grabs, 1);
}

// Setting the same text twice yields two events with different ids, so changes are not dropped for
// repeating the previous text; empty text, image-only data and a cleared clipboard send nothing.
TEST_F(AudioPageStateTest, EveryClipboardTextChangeIsSentAndOnlyItsLengthLogged) {
  auto* clipboard = QGuiApplication::clipboard();
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  auto client = WsClient::connect(1357);
  testing::internal::CaptureStdout();
  clipboard->setText("abc");
  spinFor(50ms);
  clipboard->setText("abc");
  spinFor(50ms);
  clipboard->setText("");  // empty text: nothing
  // setMimeData takes ownership of the QMimeData, so it is created with new and not deleted here.
  auto* image = new QMimeData;
  image->setImageData(QImage(4, 4, QImage::Format_RGB32));
  clipboard->setMimeData(image);  // no text: nothing
  clipboard->clear();
  const auto messages = receive(*client, {"clipboard-text-event"}, 500ms);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& m : messages) EXPECT_EQ(m.at("payload").at("text").as_string(), "abc");
  EXPECT_NE(messages[0].at("id"), messages[1].at("id"));
  EXPECT_EQ(out.find("abc"), std::string::npos) << "the text itself is never logged";
  // Counts the log lines; ++at resumes the search just past the start of each match, so no match
  // is counted twice.
  size_t lines = 0;
  for (size_t at = 0; (at = out.find("sending clipboard data: 3 chars", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 2u);

  // Once the page is disposed, changes are no longer watched and the hotkeys are gone.
  state->dispose();
  clipboard->setText("after dispose");
  EXPECT_TRUE(receive(*client, {"clipboard-text-event"}, 200ms).empty());
  EXPECT_TRUE(hotkeys->registered.empty());
}

// Of the seven presses, enter, backspace, up and down give keydowns ("primary", "secondary", "up",
// "down"), while space triggers a single screenshot and no keydown, so six keydowns arrive, each
// with its own id.
TEST_F(AudioPageStateTest, HotkeysSendKeydownsAndScreenshots) {
  testing::internal::CaptureStdout();
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  // Five hotkeys are registered by initState before the presses below.
  ASSERT_EQ(hotkeys->registered.size(), 5u);
  auto client = WsClient::connect(1357);
  using platform::HotkeyKey;
  for (HotkeyKey key : {HotkeyKey::enter, HotkeyKey::backspace, HotkeyKey::up, HotkeyKey::down,
                        HotkeyKey::down, HotkeyKey::down, HotkeyKey::space})
    hotkeys->press(key);
  hotkeyService->deliverPresses();
  const auto keys = receive(*client, {"keydown-event"}, 300ms);
  const std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> kinds;
  std::set<std::string> ids;
  for (const auto& k : keys) {
    kinds.emplace_back(k.at("payload").at("keyEventType").as_string());
    ids.emplace(k.at("id").as_string());
  }
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"primary", "secondary", "up", "down", "down", "down"}));
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_EQ(grabber->grabs, 1);
  EXPECT_THAT(out, testing::HasSubstr("register hot key"));
  EXPECT_THAT(out, testing::HasSubstr("hot key registered"));
  // The identifier is matched as 36 characters of lowercase hex and dashes, and the primary key is
  // Enter with Control and Shift, scoped to the whole system.
  EXPECT_THAT(out, testing::ContainsRegex("primary capture key: HotKey\\(identifier: "
                                          "[0-9a-f-]{36}, key: Enter, modifiers: \\[control, "
                                          "shift\\], scope: system\\)"));
  EXPECT_THAT(out, testing::HasSubstr("screen capture key: HotKey("));
  EXPECT_THAT(out, testing::HasSubstr("captured screen, size: 640x360"));
}

TEST_F(AudioPageStateTest, ARefusedHotkeyEndsTheRegistrationAtItsRow) {
  // Marks backspace as held by another program, so registering it fails.
  hotkeys->taken = {platform::HotkeyKey::backspace};
  testing::internal::CaptureStdout();
  state->initState();
  // No server wait here; a short spin lets the registration run before the log is read.
  spinFor(50ms);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(hotkeys->registered.size(), 2u) << "space and enter stay active";
  EXPECT_THAT(out, testing::HasSubstr(
                       "Failed to register hot key: cannot register Control+Shift+Backspace: "
                       "another program holds it"));
  // The success line never appears because the registration stopped at the refused key.
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("hot key registered")));
  spinUntil([&] { return running(); }, 10s);
}

// Without initState there is no server: the hotkey, clipboard and screenshot paths still log, and
// the screenshot file is still written.
TEST_F(AudioPageStateTest, WithoutAServerTheClipboardIsLoggedAndTheScreenshotStillStored) {
  const std::string file = logger().output().getLogFolder() + "/last-screen.jpg";
  // The file is removed first, so the header check below proves that this capture wrote it.
  std::filesystem::remove(file);
  testing::internal::CaptureStdout();
  // Starts from no registrations before setupHotKey registers them directly.
  hotkeys->registered.clear();
  awaitTask(state->setupHotKey());
  hotkeys->press(platform::HotkeyKey::up);
  hotkeyService->deliverPresses();
  QGuiApplication::clipboard()->setText("no server");
  awaitTask(state->onClipboardChanged());
  awaitTask(state->captureScreen());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, testing::HasSubstr("up key: HotKey("));
  // "no server" is 9 characters, hence "9 chars".
  EXPECT_THAT(out, testing::HasSubstr("sending clipboard data: 9 chars"));
  EXPECT_THAT(out, testing::HasSubstr("captured screen, size: 640x360"));
  // Compares the first four bytes of the stored file with a fixed header.
  EXPECT_EQ(readFile(file).substr(0, 4), "\xFF\xD8\xFF\xE0");
}

// Moving the log folder away makes writing last-screen.jpg fail after the image event has gone
// out; the second capture fails in the grabber itself and sends nothing, so one image event
// reaches the client in all.
TEST_F(AudioPageStateTest, CaptureFailuresAreLoggedAfterWhatWasAlreadySent) {
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  auto client = WsClient::connect(1357);
  const std::string folder = logger().output().getLogFolder();
  // std::filesystem::rename throws if the source is missing, so the folder must exist at this
  // point.
  logger().info("the log folder exists");
  std::filesystem::rename(folder, folder + ".away");
  testing::internal::CaptureStdout();
  awaitTask(state->captureScreen());
  grabber->failure = "the display went away";
  awaitTask(state->captureScreen());
  const std::string out = testing::internal::GetCapturedStdout();
  // The folder is restored before any assertion can end the test, so later tests find their log
  // folder.
  std::filesystem::rename(folder + ".away", folder);
  EXPECT_EQ(receive(*client, {"clipboard-image-event"}, 300ms).size(), 1u)
      << "the event goes out before the file fails; a failed grab sends nothing";
  const size_t sent = out.find("captured screen, size: 640x360");
  const size_t noFile = out.find("Failed to capture screen: cannot write " + folder);
  ASSERT_NE(sent, std::string::npos);
  ASSERT_NE(noFile, std::string::npos);
  // The send log line must come before the write failure, showing the event went out before the
  // file was written.
  EXPECT_LT(sent, noFile);
  EXPECT_THAT(out, testing::HasSubstr("Failed to capture screen: the display went away"));
}

TEST_F(AudioPageStateTest, TheRepairShowsItsOutcomeAsAToast) {
  state->initState();
  ASSERT_TRUE(spinUntil([&] { return running(); }, 10s));
  toasts.clear();
  // These assets ship no repair script: the shell reports it and fails.
  testing::internal::CaptureStdout();
  awaitTask(state->repairFirewall());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(toasts, std::vector<std::string>{"防火墙修复失败，请尝试手动修复"});
  EXPECT_THAT(out, testing::HasSubstr("Fixing fireware done with exit code: 2"));

  // The script is written straight into the extracted cache, where the repair looks for it; it
  // prints and exits 0, so the repair succeeds.
  std::filesystem::create_directories(dir / "cache/assets/bin");
  std::ofstream(dir / "cache/assets/bin/fix-linux.sh") << "echo done\n";
  testing::internal::CaptureStdout();
  awaitTask(state->repairFirewall());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(toasts.back(), "防火墙修复成功，请尝试重新连接");
}

}  // namespace
}  // namespace quillon
