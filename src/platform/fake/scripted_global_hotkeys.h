#pragma once

#include <deque>
#include <map>
#include <set>

#include "platform/global_hotkeys.h"

namespace quillon::platform {

// Registrations kept in memory; `press` queues a press as the system would report it.
// Keys in `taken` are refused like a combination another program holds.
class ScriptedGlobalHotkeys : public GlobalHotkeys {
 public:
  void registerHotkey(int id, HotkeyKey key) override {
    if (taken.count(key))
      throw HotkeyError("cannot register Control+Shift+" + std::string(hotkeyKeyName(key)) +
                        ": another program holds it");
    registered[key] = id;
  }
  void unregisterAll() override {
    registered.clear();
    ++unregisterCalls;
  }
  int wakeDescriptor() const override { return -1; }
  void takePresses(const std::function<void(int id)>& onPress) override {
    while (!pending.empty()) {
      const HotkeyKey key = pending.front();
      pending.pop_front();
      if (auto it = registered.find(key); it != registered.end()) onPress(it->second);
    }
  }
  std::optional<int> pressOfNativeMessage(const void*) override { return std::nullopt; }

  void press(HotkeyKey key) { pending.push_back(key); }

  std::map<HotkeyKey, int> registered;
  std::set<HotkeyKey> taken;
  std::deque<HotkeyKey> pending;
  int unregisterCalls = 0;
};

}  // namespace quillon::platform
