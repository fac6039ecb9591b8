#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QSocketNotifier>
#include <qcoro/qcorotask.h>

#include "platform/global_hotkeys.h"

namespace quillon {

// A system-wide Control+Shift combination as the program registers it.
struct HotKey {
  std::string identifier;  // a random UUID, drawn for each registration
  platform::HotkeyKey key;

  // "HotKey(identifier: …, key: Enter, modifiers: [control, shift], scope: system)"
  std::string toString() const;
  static HotKey withNewIdentifier(platform::HotkeyKey key);
};

// The global-hotkey component on the UI thread: registers combinations with the platform
// backend and calls each one's handler on this thread when it is pressed.
class HotkeyService : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  using Handler = std::function<void(const HotKey&)>;

  explicit HotkeyService(std::unique_ptr<platform::GlobalHotkeys> backend);
  ~HotkeyService() override;

  // Makes the hotkey active; throws platform::HotkeyError when the system refuses it.
  QCoro::Task<void> registerHotKey(HotKey hotKey, Handler handler);
  // Removes every hotkey of the process.
  void unregisterAll();
  // Runs the handlers of the presses the backend holds (called when it signals).
  void deliverPresses();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void dispatch(int id);

  std::unique_ptr<platform::GlobalHotkeys> backend_;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct Registration {
    HotKey hotKey;
    Handler handler;
  };
  std::map<int, Registration> registrations_;
  int nextId_ = 1;
};

}  // namespace quillon
