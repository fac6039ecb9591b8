/*
 * Routes named binary messages to handlers and decodes the native host's audio-event messages for
 * a BridgeApi, answering each with an encoded reply.
 */
#include "audio/bridge/bridge_api.h"

namespace quillon::bridge {

std::optional<std::vector<uint8_t>> MessageChannel::send(const std::string& name,
                                                         std::span<const uint8_t> message) const {
  const auto it = handlers_.find(name);
  // No handler installed under the name yields no reply at all, not an error reply.
  if (it == handlers_.end()) return std::nullopt;
  return it->second(message);
}

namespace {

std::vector<uint8_t> failureReply(const std::string& message) {
  return encode(Value(List{Value("error"), Value(message), Value()}));
}

}  // namespace

std::vector<uint8_t> BridgeApi::handle(BridgeApi& api, std::span<const uint8_t> message) {
  // Every exception, codec errors included, becomes a failure reply, so the handler never throws
  // into the channel.
  try {
    const Value decoded = decode(message);
    const auto* arguments = std::get_if<List>(&decoded.value);
    if (arguments == nullptr) throw CodecError("the message must be a list");
    const NativeAudioEvent* event =
        arguments->empty() ? nullptr : std::get_if<NativeAudioEvent>(&(*arguments)[0].value);
    if (event == nullptr)
      return failureReply("Argument for onEvent was null, expected non-null NativeAudioEvent.");
    api.onEvent(*event);
    return encode(Value(List{}));
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

void BridgeApi::setUp(MessageChannel& channel, BridgeApi* api) {
  if (api == nullptr) {
    channel.setHandler(onEventChannel, nullptr);
    return;
  }
  channel.setHandler(onEventChannel,
                     [api](std::span<const uint8_t> message) { return handle(*api, message); });
}

}  // namespace quillon::bridge
