/*
 * Connects a platform hotkey backend to the Qt UI thread. Each registration gets an increasing
 * integer id that is handed to the backend. Presses come back by one of two paths: a socket
 * notifier on the backend's wake descriptor, or the application's native event filter. Both paths
 * end in dispatch, which looks up the id and runs its handler. The filter is installed in the
 * constructor and removed in the destructor, in each case only when an application object exists.
 */
#include "desktop/hotkey_service.h"

#include <QCoreApplication>
#include <QUuid>

namespace quillon {

std::string HotKey::toString() const {
  return "HotKey(identifier: " + identifier +
         ", key: " + std::string(platform::hotkeyKeyName(key)) +
         ", modifiers: [control, shift], scope: system)";
}

HotKey HotKey::withNewIdentifier(platform::HotkeyKey key) {
  return HotKey{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), key};
}

HotkeyService::HotkeyService(std::unique_ptr<platform::GlobalHotkeys> backend)
    : backend_(std::move(backend)) {
  // A negative descriptor creates no notifier; presses then arrive only through the native filter
  // or explicit deliverPresses calls.
  if (const int fd = backend_->wakeDescriptor(); fd >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &HotkeyService::deliverPresses);
  }
  if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

HotkeyService::~HotkeyService() {
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

QCoro::Task<void> HotkeyService::registerHotKey(HotKey hotKey, Handler handler) {
  // Ids start at 1 and are not reused, even after unregisterAll.
  const int id = nextId_++;
  // The backend registers first, so a refused key throws before anything is stored in
  // registrations_.
  backend_->registerHotkey(id, hotKey.key);
  registrations_[id] = Registration{std::move(hotKey), std::move(handler)};
  // The registration's round trips may have read presses off the connection already.
  deliverPresses();
  co_return;
}

void HotkeyService::unregisterAll() {
  backend_->unregisterAll();
  registrations_.clear();
}

void HotkeyService::deliverPresses() {
  backend_->takePresses([this](int id) { dispatch(id); });
}

bool HotkeyService::nativeEventFilter(const QByteArray&, void* message, qintptr*) {
  if (auto id = backend_->pressOfNativeMessage(message)) {
    dispatch(*id);
    // Returning true tells Qt the message was consumed.
    return true;
  }
  return false;
}

void HotkeyService::dispatch(int id) {
  const auto found = registrations_.find(id);
  // Presses for ids that are no longer registered, such as after unregisterAll, are dropped.
  if (found == registrations_.end()) return;
  // A copy: the handler may unregister everything.
  const Registration registration = found->second;
  registration.handler(registration.hotKey);
}

}  // namespace quillon
