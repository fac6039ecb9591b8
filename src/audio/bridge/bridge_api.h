#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/bridge/standard_codec.h"
#include "core/event_channel.h"

namespace quillon::bridge {

// The channel the native host posts its audio events on.
inline constexpr const char* onEventChannel = "quillon.native.quillapp_bridge.BridgeApi.onEvent";

// A named binary message channel: a handler per name answers each message with a reply.
// On Linux nothing native sends on it; the same object delivers messages in process.
class MessageChannel {
 public:
  using Handler = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;
  // A null handler removes the one installed under the name.
  void setHandler(const std::string& name, Handler handler) {
    if (handler) {
      handlers_[name] = std::move(handler);
    } else {
      handlers_.erase(name);
    }
  }
  // The handler's reply, or nothing when no handler is installed under the name.
  std::optional<std::vector<uint8_t>> send(const std::string& name,
                                           std::span<const uint8_t> message) const;

 private:
  std::map<std::string, Handler> handlers_;
};

class BridgeApi {
 public:
  virtual ~BridgeApi() = default;
  virtual void onEvent(const NativeAudioEvent& event) = 0;

  // Installs the message handler: each message is a list whose first element is the event;
  // it is handed to `api` and answered with an empty list, or with the failure reply
  // ["error", text, none].
  static void setUp(MessageChannel& channel, BridgeApi* api);
  // The reply to one encoded message (what the installed handler answers).
  static std::vector<uint8_t> handle(BridgeApi& api, std::span<const uint8_t> message);
};

// Republishes every event on its channel; nothing in the program subscribes (capture here is
// the audio service's), so the events go no further.
class BridgeApiImpl : public BridgeApi {
 public:
  explicit BridgeApiImpl(EventChannel<NativeAudioEvent>::Schedule schedule)
      : events_(std::move(schedule)) {}
  void onEvent(const NativeAudioEvent& event) override { events_.add(event); }
  EventChannel<NativeAudioEvent>& events() { return events_; }

 private:
  EventChannel<NativeAudioEvent> events_;
};

}  // namespace quillon::bridge
