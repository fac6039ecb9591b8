#include "ui/audio_page_state.h"

#include <QDir>
#include <QSaveFile>

#include "core/logger.h"
#include "core/package_info.h"
#include "desktop/firewall_repair.h"
#include "desktop/screen_shot.h"
#include "server/certificate_store.h"

namespace quillon {

AudioPageState::AudioPageState(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      assetService_(logger(), *dependencies_.store, dependencies_.cacheFolder,
                    std::string(package::version) + "+" + package::buildNumber,
                    dependencies_.bundle) {}

void AudioPageState::initState() {
  // Runs at once up to its first wait, before the page is ready, so the first start shows
  // no "starting" toast.
  auto start = startServer();
  try {
    version_ = Version::current();
  } catch (const std::exception& e) {
    logger().error(std::string("Failed to read the program's version: ") + e.what());
  }
  emit changed();
  listenClipboard();
  auto hotkeys = setupHotKeyLogged();
  isReady_ = true;
}

QCoro::Task<void> AudioPageState::startServer() {
  auto& log = logger();
  try {
    showToast("正在启动服务……");
    co_await stopServer();

    const auto entries = co_await ServerService::getLocalIps();
    displayIps_ = flattenLocalAddresses(entries);
    emit changed();
    std::string list;
    for (const auto& ip : displayIps_) list += (list.empty() ? "" : ", ") + ip.ip;
    log.info("Get local ips: [" + list + "]");

    const Certificate certificate = co_await getCertificate();
    const std::string staticDir = dependencies_.cacheFolder + "/assets/static";
    log.info("Static folder: Directory: '" +
             QDir(QString::fromStdString(staticDir)).absolutePath().toStdString() + "'");

    auto options = dependencies_.serverOptions;
    if (options.allowedOrigins.empty())
      options.allowedOrigins = dependencies_.settings.webSocketOrigins();
    auto service = co_await ServerService::create(certificate, staticDir, std::move(options));
    setupServerCommand(*service);
    server_ = std::move(service);
    emit changed();

    audioSubscription_.cancel();
    audioSubscription_ = dependencies_.audio->stream().listen(
        [this](const AudioStreamEvent& event) { forwardAudio(event); });
    showToast("服务启动成功");
  } catch (const std::exception& e) {
    // Nobody waits for a start: the failure is logged and the page shows the service as it
    // is (stopped, or never started).
    log.error(std::string("Failed to start server: ") + e.what());
    emit changed();
  }
}

QCoro::Task<void> AudioPageState::stopServer() {
  if (server_ && server_->isRunning()) {
    auto server = server_;
    co_await server->stop();
    emit changed();
  }
}

QCoro::Task<Certificate> AudioPageState::getCertificate() {
  assetService_.ensureCopiedAssets();
  co_return loadOrCreateCertificate(dependencies_.settings, dependencies_.configFolder);
}

void AudioPageState::setupServerCommand(ServerService& service) {
  commandSubscriptions_.push_back(
      service.commands().listen([this](const wire::ClientCommand& command) {
        if (std::holds_alternative<wire::ClientCopyTextCommand>(command)) {
          auto task = onClipboardChanged();
        } else if (std::holds_alternative<wire::ClientScreenShotCommand>(command)) {
          auto task = captureScreen();
        }
      }));
}

void AudioPageState::sendToClients(ServerThreadMessage event) {
  // Only the presence of a server is tested: after a stop, events go to an ended thread and
  // are lost.
  if (server_) server_->sendPort().post(std::move(event));
}

void AudioPageState::forwardAudio(const AudioStreamEvent& event) {
  if (!server_) return;
  if (const auto* frame = std::get_if<AudioDataEvent>(&event)) {
    wire::AudioDataEvent message;
    message.id = ids_.newMessageId();
    message.payload.audioType = frame->device.type == AudioDeviceType::input
                                    ? wire::AudioType::MIC
                                    : wire::AudioType::SYSTEM;
    message.payload.data = frame->data;
    sendToClients(std::move(message));
  } else if (const auto* error = std::get_if<AudioStreamError>(&event)) {
    wire::AudioStreamErrorEvent message;
    message.id = ids_.newMessageId();
    message.payload.message = error->message;
    sendToClients(std::move(message));
  }
}

std::optional<uint64_t> AudioPageState::showToast(const std::string& text) {
  if (!isReady_) return std::nullopt;
  if (lastToast_) emit toastClosed(*lastToast_);
  const uint64_t handle = nextToast_++;
  lastToast_ = handle;
  emit toastShown(handle, QString::fromStdString(text));
  return handle;
}

void AudioPageState::toastGone(uint64_t) {
  // Whatever toast it holds at that moment, as the page's message bar reports one gone.
  lastToast_.reset();
}

namespace {
// The port the address texts use: the last started server's; before any start, the first
// port the server would try.
int shownPort(const std::shared_ptr<ServerService>& server) {
  return server ? server->port() : 1357;
}
}  // namespace

AudioPageState::ServiceRow AudioPageState::serviceRow() const {
  const bool running = isRunning();
  return ServiceRow{std::string("音频转发服务") + (running ? "已启用" : "已停止"),
                    running ? "端口号：" + std::to_string(server_->port()) : "用于转发音频数据",
                    running};
}

AudioPageState::AddressArea AudioPageState::addressArea() const {
  if (!isRunning()) return AddressArea{"服务未启动", {}};
  if (displayIps_.empty()) {
    return AddressArea{
        "没有识别到有效地址，请不要直连公司内网和校园网使用，请尝试使用电脑开热点给手机或手机开热点"
        "给电脑。",
        {}};
  }
  AddressArea area;
  for (const auto& ip : displayIps_)
    area.chips.push_back(ip.ip + ":" + std::to_string(server_->port()));
  return area;
}

std::string AudioPageState::getIpText() const {
  std::string text;
  const std::string port = std::to_string(shownPort(server_));
  for (const auto& ip : displayIps_) {
    if (!text.empty()) text += ';';
    text += ip.ip + ":" + port;
  }
  return text;
}

void AudioPageState::dispose() {
  // The relay server keeps running and audio keeps being forwarded: the page lives as long
  // as the program. Only the clipboard watcher and the hotkeys are released.
  if (auto& clipboard = dependencies_.clipboard) {
    disconnect(clipboardConnection_);
    clipboard->stop();
  }
  if (dependencies_.hotkeys) dependencies_.hotkeys->unregisterAll();
}

void AudioPageState::listenClipboard() {
  auto& clipboard = dependencies_.clipboard;
  if (!clipboard) return;
  clipboardConnection_ = connect(clipboard.get(), &ClipboardWatcher::changed, this,
                                 [this] { auto task = onClipboardChanged(); });
  clipboard->start();
}

QCoro::Task<void> AudioPageState::onClipboardChanged() {
  auto& log = logger();
  std::optional<QString> text;
  try {
    if (dependencies_.clipboard) text = dependencies_.clipboard->readText();
  } catch (const std::exception& e) {
    log.error(std::string("Failed to get clipboard text data: ") + e.what());
    co_return;
  }
  if (!text || text->isEmpty()) co_return;
  // The clipboard often holds passwords: the log tells the length, never the text.
  log.info("sending clipboard data: " + std::to_string(text->toUcs4().size()) + " chars");
  if (!server_) co_return;
  wire::ClipboardTextEvent event;
  event.id = ids_.newMessageId();
  event.payload.text = text->toStdString();
  sendToClients(std::move(event));
}

namespace {
struct HotKeyRow {
  platform::HotkeyKey key;
  const char* logText;
  std::optional<wire::KeyEventType> keyEventType;  // none: the screenshot key
};
constexpr HotKeyRow hotKeyRows[] = {
    {platform::HotkeyKey::space, "screen capture key: ", std::nullopt},
    {platform::HotkeyKey::enter, "primary capture key: ", wire::KeyEventType::PRIMARY},
    {platform::HotkeyKey::backspace, "secondary capture key: ", wire::KeyEventType::SECONDARY},
    {platform::HotkeyKey::up, "up key: ", wire::KeyEventType::UP},
    {platform::HotkeyKey::down, "down key: ", wire::KeyEventType::DOWN},
};
}  // namespace

QCoro::Task<void> AudioPageState::setupHotKey() {
  auto& log = logger();
  log.info("register hot key");
  auto hotkeys = dependencies_.hotkeys;
  if (!hotkeys) throw platform::HotkeyError("no global hotkeys on this desktop");
  for (const HotKeyRow& row : hotKeyRows) {
    co_await hotkeys->registerHotKey(HotKey::withNewIdentifier(row.key),
                                     [this, row](const HotKey& hotKey) {
                                       logger().info(row.logText + hotKey.toString());
                                       if (row.keyEventType) {
                                         sendKeydown(*row.keyEventType);
                                       } else {
                                         auto task = captureScreen();
                                       }
                                     });
  }
  log.info("hot key registered");
}

QCoro::Task<void> AudioPageState::setupHotKeyLogged() {
  // Nobody waits for the registration: a refusal is reported here, the hotkeys registered
  // before it stay active.
  try {
    co_await setupHotKey();
  } catch (const std::exception& e) {
    logger().error(std::string("Failed to register hot key: ") + e.what());
  }
}

void AudioPageState::sendKeydown(wire::KeyEventType type) {
  if (!server_) return;
  wire::KeydownEvent event;
  event.id = ids_.newMessageId();
  event.payload.keyEventType = type;
  sendToClients(std::move(event));
}

QCoro::Task<void> AudioPageState::captureScreen() {
  auto& log = logger();
  try {
    if (!dependencies_.screenGrabber) throw std::runtime_error("no screen to capture");
    const auto shot = capture(*dependencies_.screenGrabber);
    const std::string& jpeg = shot->toJpgBuffer();  // encoded once, for the event and the file
    log.info("captured screen, size: " + std::to_string(shot->width) + "x" +
             std::to_string(shot->height));
    if (server_) {
      wire::ClipboardImageEvent event;
      event.id = ids_.newMessageId();
      event.payload.base64 = shot->toJpgBase64();
      sendToClients(std::move(event));
    }
    const QString path = QString::fromStdString(log.output().getLogFolder() + "/last-screen.jpg");
    // Written beside and renamed over the old file, so a reader never sees half a picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(jpeg.data(), static_cast<qint64>(jpeg.size())) !=
            static_cast<qint64>(jpeg.size()) ||
        !file.commit()) {
      throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                               file.errorString().toStdString());
    }
  } catch (const std::exception& e) {
    log.error(std::string("Failed to capture screen: ") + e.what());
  }
  co_return;
}

QCoro::Task<void> AudioPageState::repairFirewall() {
  try {
    AssetService assets(logger(), *dependencies_.store, dependencies_.cacheFolder,
                        assetService_.getVersion(), dependencies_.bundle);
    const bool repaired = co_await fixFireware(logger(), assets);
    showToast(repaired ? "防火墙修复成功，请尝试重新连接" : "防火墙修复失败，请尝试手动修复");
  } catch (const std::exception& e) {
    // The repair could not run at all (assets not deployed, no shell): no toast.
    logger().error(std::string("Failed to fix fireware: ") + e.what());
  }
}

}  // namespace quillon
