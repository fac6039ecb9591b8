// Global hotkeys on Windows: RegisterHotKey without a window posts WM_HOTKEY to the
// registering thread's queue, where the event loop finds it.
#include <windows.h>

#include <set>
#include <string>

#include "platform/global_hotkeys.h"

namespace quillon::platform {
namespace {

// Keys outside the listed cases give 0.
UINT virtualKeyOf(HotkeyKey key) {
  switch (key) {
    case HotkeyKey::space:
      return VK_SPACE;
    case HotkeyKey::enter:
      return VK_RETURN;
    case HotkeyKey::backspace:
      return VK_BACK;
    case HotkeyKey::up:
      return VK_UP;
    case HotkeyKey::down:
      return VK_DOWN;
  }
  return 0;
}

class Win32GlobalHotkeys : public GlobalHotkeys {
 public:
  void registerHotkey(int id, HotkeyKey key) override {
    // Every hotkey uses Control+Shift. The id comes back as the WM_HOTKEY wParam, which is how
    // presses are matched below.
    if (!RegisterHotKey(nullptr, id, MOD_CONTROL | MOD_SHIFT, virtualKeyOf(key))) {
      const DWORD code = GetLastError();
      const std::string name = "Control+Shift+" + std::string(hotkeyKeyName(key));
      throw HotkeyError(code == ERROR_HOTKEY_ALREADY_REGISTERED
                            ? "cannot register " + name + ": another program holds it"
                            : "cannot register " + name + ": error " + std::to_string(code));
    }
    // Recorded only after a successful registration, so unregisterAll touches only ids this object
    // registered.
    ids_.insert(id);
  }

  void unregisterAll() override {
    for (int id : ids_) UnregisterHotKey(nullptr, id);
    ids_.clear();
  }

  // Always -1. Presses are found in the thread's message queue by takePresses or
  // pressOfNativeMessage.
  int wakeDescriptor() const override { return -1; }

  // Must run on the thread that registered, since presses go to that thread's queue. All pending
  // WM_HOTKEY messages are removed, and those with ids not in ids_ are dropped.
  void takePresses(const std::function<void(int id)>& onPress) override {
    // Thread messages only ((HWND)-1), in case no event loop dispatches them.
    MSG message;
    while (PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
      if (ids_.count(static_cast<int>(message.wParam))) onPress(static_cast<int>(message.wParam));
    }
  }

  std::optional<int> pressOfNativeMessage(const void* nativeMessage) override {
    const auto* message = static_cast<const MSG*>(nativeMessage);
    // Only thread messages, with a null hwnd, count, because registration used no window.
    if (message->message != WM_HOTKEY || message->hwnd != nullptr) return std::nullopt;
    const int id = static_cast<int>(message->wParam);
    if (!ids_.count(id)) return std::nullopt;
    return id;
  }

 private:
  std::set<int> ids_;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> createGlobalHotkeys() {
  return std::make_unique<Win32GlobalHotkeys>();
}

}  // namespace quillon::platform
