// Global hotkeys on X11: passive key grabs on the root window over a connection of our own.
// XCB reports a refused grab as the error of that request, so no process-wide Xlib error
// handler is needed (Qt keeps its own).
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/global_hotkeys.h"
#include "platform/linux/xcb_owned.h"

namespace quillon::platform {
namespace {

// Gives the X keysym for each key, or 0 for a value the switch does not list.
constexpr uint32_t keysymOf(HotkeyKey key) {
  switch (key) {
    case HotkeyKey::space:
      return 0x0020;  // XK_space
    case HotkeyKey::enter:
      return 0xff0d;  // XK_Return
    case HotkeyKey::backspace:
      return 0xff08;  // XK_BackSpace
    case HotkeyKey::up:
      return 0xff52;  // XK_Up
    case HotkeyKey::down:
      return 0xff54;  // XK_Down
  }
  return 0;
}
// The Num Lock keysym, looked up so that findNumLockMask can learn which modifier bit the key
// sets.
constexpr uint32_t numLockKeysym = 0xff7f;
// The X protocol error code for BadAccess, which a grab gets when another client already holds
// that combination.
constexpr uint8_t badAccess = 10;

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct KeySymbolsFree {
  void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};

class X11GlobalHotkeys : public GlobalHotkeys {
 public:
  // If the connection fails, connection_ stays null and every public method checks for that.
  // registerHotkey throws, unregisterAll and takePresses return at once, and wakeDescriptor gives
  // -1.
  X11GlobalHotkeys() {
    int screenNumber = 0;
    connection_.reset(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection_.get())) {
      connection_.reset();
      return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
    // xcb_connect reports the default screen's number, and the roots iterator is stepped forward
    // to that screen.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    symbols_.reset(xcb_key_symbols_alloc(connection_.get()));
    numLockMask_ = findNumLockMask();
  }

  // Grabs Control+Shift+key in all four lock variants or in none. On the first refused grab, the
  // variants already grabbed are released and flushed before the throw, and keycodes_ is left
  // unchanged.
  void registerHotkey(int id, HotkeyKey key) override {
    const std::string name = "Control+Shift+" + std::string(hotkeyKeyName(key));
    if (!connection_) throw HotkeyError("cannot register " + name + ": no X display");
    const xcb_keycode_t keycode = keycodeOf(keysymOf(key));
    if (keycode == 0) throw HotkeyError("cannot register " + name + ": the key has no key code");

    // The same combination under Caps Lock and Num Lock too, so a lock does not hide a press.
    const uint16_t base = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    std::vector<uint16_t> grabbed;
    for (uint16_t locks : lockVariants()) {
      const uint16_t modifiers = base | locks;
      // Each checked grab costs a round trip through xcb_request_check. The async modes keep the
      // keyboard and pointer from freezing when the grab fires.
      auto cookie = xcb_grab_key_checked(connection_.get(), 1, root_, modifiers, keycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      XcbOwned<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie));
      if (error) {
        for (uint16_t done : grabbed) xcb_ungrab_key(connection_.get(), keycode, root_, done);
        xcb_flush(connection_.get());
        throw HotkeyError(error->error_code == badAccess
                              ? "cannot register " + name + ": another program holds it"
                              : "cannot register " + name + ": X error " +
                                    std::to_string(error->error_code));
      }
      grabbed.push_back(modifiers);
    }
    // The map is keyed by keycode, so registering the same key again replaces its id.
    keycodes_[keycode] = id;
  }

  void unregisterAll() override {
    if (!connection_) return;
    // Uses the current numLockMask_ to build the same four variants that registerHotkey grabbed.
    for (const auto& [keycode, id] : keycodes_) {
      for (uint16_t locks : lockVariants()) {
        xcb_ungrab_key(connection_.get(), keycode, root_,
                       XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | locks);
      }
    }
    keycodes_.clear();
    xcb_flush(connection_.get());
  }

  // The caller waits on this descriptor for readability and then calls takePresses.
  int wakeDescriptor() const override {
    return connection_ ? xcb_get_file_descriptor(connection_.get()) : -1;
  }

  void takePresses(const std::function<void(int id)>& onPress) override {
    if (!connection_) return;
    // Drains every queued event without blocking. Masking with 0x7f clears the bit that marks an
    // event sent by SendEvent.
    while (XcbOwned<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
      if ((event->response_type & 0x7f) != XCB_KEY_PRESS) continue;
      const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
      // Only Control+Shift, whatever the lock keys: the grab already demands it, this keeps
      // a stray press with other modifiers out.
      const uint16_t relevant = press->state & ~(XCB_MOD_MASK_LOCK | numLockMask_);
      if (relevant != (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT)) continue;
      if (auto found = keycodes_.find(press->detail); found != keycodes_.end())
        onPress(found->second);
    }
  }

  // X11 events arrive through the descriptor, so there is never a native message to decode.
  std::optional<int> pressOfNativeMessage(const void*) override { return std::nullopt; }

 private:
  // The four variants are no lock, Caps Lock, Num Lock, and both.
  std::array<uint16_t, 4> lockVariants() const {
    return {0, XCB_MOD_MASK_LOCK, numLockMask_,
            static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_)};
  }

  // Takes the first keycode in the keysym's list, or 0 when there is none. XcbOwned frees the
  // list.
  xcb_keycode_t keycodeOf(uint32_t keysym) const {
    XcbOwned<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols_.get(), keysym));
    return codes ? codes.get()[0] : 0;
  }

  // The modifier bit Num Lock sets (usually Mod2).
  uint16_t findNumLockMask() const {
    // The modifier mapping holds 8 rows of keycodes_per_modifier keycodes each, and the row index
    // is the modifier's bit. Num Lock found in row 4 gives 1 << 4, which is Mod2. Mod2 is kept
    // when there is no reply or no Num Lock key.
    const xcb_keycode_t numLock = keycodeOf(numLockKeysym);
    uint16_t mask = XCB_MOD_MASK_2;
    auto cookie = xcb_get_modifier_mapping(connection_.get());
    XcbOwned<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection_.get(), cookie, nullptr));
    if (!reply || numLock == 0) return mask;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int i = 0; i < perModifier; ++i) {
        if (codes[modifier * perModifier + i] == numLock)
          return static_cast<uint16_t>(1u << modifier);
      }
    }
    return mask;
  }

  std::unique_ptr<xcb_connection_t, ConnectionCloser> connection_;
  // Declared after connection_, so it is destroyed first and the key symbols are freed before the
  // connection closes.
  std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> symbols_;
  xcb_window_t root_ = 0;
  uint16_t numLockMask_ = XCB_MOD_MASK_2;
  std::map<xcb_keycode_t, int> keycodes_;
};

}  // namespace

// Always returns an object, even without a display. A missing display shows up later, when
// registerHotkey throws.
std::unique_ptr<GlobalHotkeys> createGlobalHotkeys() {
  return std::make_unique<X11GlobalHotkeys>();
}

}  // namespace quillon::platform
