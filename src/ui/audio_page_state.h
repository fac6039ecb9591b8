#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "audio/audio_service.h"
#include "core/event_channel.h"
#include "core/key_value_store.h"
#include "core/settings.h"
#include "core/version.h"
#include "desktop/asset_service.h"
#include "desktop/clipboard_watcher.h"
#include "desktop/hotkey_service.h"
#include "platform/screen_grabber.h"
#include "server/local_addresses.h"
#include "server/server_service.h"
#include "wire/message_id.h"

namespace quillon {

// The relay controller: the main page's state without widgets. Starts, restarts and stops
// the relay server, keeps the addresses clients reach it under, turns the audio service's
// events into messages for the clients, carries the clients' commands on, and shows the
// page's toasts. The screen reads it and is told through `changed()` when what it shows
// changed.
class AudioPageState : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    std::shared_ptr<AudioService> audio;
    KeyValueStore* store = nullptr;
    Settings settings;
    std::string cacheFolder;   // the application cache folder
    std::string configFolder;  // where a generated certificate is kept
    std::shared_ptr<AssetBundle> bundle;
    ServerService::Options serverOptions;
    // The desktop integrations; a missing one is left out (tests without a display).
    std::shared_ptr<ClipboardWatcher> clipboard;
    std::shared_ptr<HotkeyService> hotkeys;
    std::shared_ptr<platform::ScreenGrabber> screenGrabber;
  };

  explicit AudioPageState(Dependencies dependencies);

  // Runs once when the page is created: starts the server (not waited for), reads the
  // version, and marks the page ready.
  void initState();
  QCoro::Task<void> startServer();
  QCoro::Task<void> stopServer();
  // The TLS identity: first the web pages are deployed, then the settings' pair (or the
  // generated one).
  QCoro::Task<Certificate> getCertificate();
  void setupServerCommand(ServerService& service);
  // Shows a toast, closing the previous one; nothing before the page is ready.
  std::optional<uint64_t> showToast(const std::string& text);
  // The screen reports that a toast has gone (by time or by being closed).
  void toastGone(uint64_t handle);
  void dispose();

  // Clipboard forwarding: every change of the clipboard's text goes to the clients.
  void listenClipboard();
  QCoro::Task<void> onClipboardChanged();
  // The five Control+Shift hotkeys; ends with the error of the first refused one.
  QCoro::Task<void> setupHotKey();
  // A JPEG of the monitor under the pointer to the clients and to "last-screen.jpg".
  QCoro::Task<void> captureScreen();
  // The "修复" button: runs the firewall repair and shows its outcome as a toast.
  QCoro::Task<void> repairFirewall();

  // What the main screen's service row and address area show.
  struct ServiceRow {
    std::string title;     // "音频转发服务已启用" / "音频转发服务已停止"
    std::string subtitle;  // "端口号：1357" / "用于转发音频数据"
    bool running = false;  // "停止" when running, else "启动"
  };
  ServiceRow serviceRow() const;
  struct AddressArea {
    std::string message;             // shown instead of chips when not empty
    std::vector<std::string> chips;  // "192.168.1.5:1357"
  };
  AddressArea addressArea() const;
  // Every address with the port, joined by ";" (host1.local:1357;192.168.1.5:1357): what
  // "复制全部地址" copies and the QR code holds, whether or not the service runs now.
  std::string getIpText() const;
  bool isRunning() const { return server_ && server_->isRunning(); }

  // Posts an event for the clients to the server, when there is one.
  void sendToClients(ServerThreadMessage event);

  const std::shared_ptr<ServerService>& server() const { return server_; }
  const std::vector<DisplayIp>& displayIps() const { return displayIps_; }
  bool isReady() const { return isReady_; }
  std::optional<uint64_t> lastToast() const { return lastToast_; }
  // The installed program's version; nothing until read (or when the package's is malformed).
  const std::optional<Version>& version() const { return version_; }
  wire::MessageIdGenerator& ids() { return ids_; }

 signals:
  // What the page shows changed (server, addresses, version).
  void changed();
  void toastShown(quint64 handle, QString text);
  void toastClosed(quint64 handle);

 private:
  void forwardAudio(const AudioStreamEvent& event);
  QCoro::Task<void> setupHotKeyLogged();
  void sendKeydown(wire::KeyEventType type);

  Dependencies dependencies_;
  std::shared_ptr<ServerService> server_;
  std::vector<DisplayIp> displayIps_;
  std::optional<Version> version_;
  std::optional<uint64_t> lastToast_;
  uint64_t nextToast_ = 1;
  bool isReady_ = false;
  Subscription audioSubscription_;
  std::vector<Subscription> commandSubscriptions_;
  QMetaObject::Connection clipboardConnection_;
  AssetService assetService_;
  wire::MessageIdGenerator ids_;
};

}  // namespace quillon
