#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon::platform {

// The keys the program combines with Control+Shift.
enum class HotkeyKey { space, enter, backspace, up, down };

inline std::string_view hotkeyKeyName(HotkeyKey key) {
  switch (key) {
    case HotkeyKey::space:
      return "Space";
    case HotkeyKey::enter:
      return "Enter";
    case HotkeyKey::backspace:
      return "Backspace";
    case HotkeyKey::up:
      return "Up";
    case HotkeyKey::down:
      return "Down";
  }
  return "?";
}

// A registration the system refused (the combination is taken, or there is no display).
class HotkeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// System-wide Control+Shift+key combinations of this process. Presses are collected by the
// backend and handed out by `takePresses`, called on the thread that registered them when
// `wakeDescriptor` becomes readable, or for a native message that `pressOfNativeMessage`
// recognises.
class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  // Makes Control+Shift+`key` active whichever window has the focus; its presses are
  // reported with `id`. Throws HotkeyError when the system refuses.
  virtual void registerHotkey(int id, HotkeyKey key) = 0;
  // Removes every combination this process registered.
  virtual void unregisterAll() = 0;
  // A descriptor that becomes readable when presses may be waiting, or -1.
  virtual int wakeDescriptor() const = 0;
  // Hands every waiting press to `onPress`, by id, in the order they happened.
  virtual void takePresses(const std::function<void(int id)>& onPress) = 0;
  // The id of a press that arrives as a native message of the thread (Windows), else nothing.
  virtual std::optional<int> pressOfNativeMessage(const void* message) = 0;
};

// The backend of the platform being built.
std::unique_ptr<GlobalHotkeys> createGlobalHotkeys();

}  // namespace quillon::platform
