#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/port.h"
#include "server/certificate.h"
#include "wire/messages.h"

namespace quillon {

// Records exchanged between the UI thread and a server thread. Each is copied when posted.

struct ServerStopRequestEvent {};

// What the server thread's command port accepts: a stop request or an event for every client.
using ServerThreadMessage =
    std::variant<ServerStopRequestEvent, wire::AudioDataEvent, wire::AudioStreamErrorEvent,
                 wire::ClipboardTextEvent, wire::ClipboardImageEvent, wire::KeydownEvent>;

struct ServerReadyEvent {
  int port = 0;  // the plain HTTP port that was bound
  Port<ServerThreadMessage> sendPort;
};
struct ServerStartFailedEvent {
  std::string message;
};
struct ServerStopSuccessEvent {};
struct ServerReceivedCommand {
  std::string event;  // one WebSocket text message exactly as a client sent it
};

using ServerReply = std::variant<ServerReadyEvent, ServerStartFailedEvent, ServerStopSuccessEvent,
                                 ServerReceivedCommand>;

struct ServerStartRequest {
  Port<ServerReply> sendPort;
  Certificate certificate;
  std::string staticDir;
  // Origins, besides the server's own pages, whose pages may open the WebSocket.
  std::vector<std::string> allowedOrigins;
  int firstPort = 1357;  // the TLS port is always one above the plain port
};

}  // namespace quillon
