#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "server/queue_set.h"
#include "wire/messages.h"

namespace quillon {

// The id of a client message as decoded from JSON, compared the way ids are: the same
// text, the same number (1 and 1.0 alike), the same boolean, or both missing. Arrays and
// objects are each unique and equal no other id.
struct CommandId {
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  struct Unique {
    uint64_t serial;
    bool operator==(const Unique&) const = default;
  };
  std::variant<Missing, bool, int64_t, uint64_t, double, std::string, Unique> value;
  bool operator==(const CommandId&) const = default;
};

struct CommandIdHash {
  size_t operator()(const CommandId& id) const;
};

// Decodes the text messages clients send, drops those whose id was seen among the last
// 1000, and turns the two commands into records. One intake serves all clients of a server.
class CommandIntake {
 public:
  // The parsed command, or nothing (a duplicate, another kind, or a message that does not
  // parse; each is logged as the intake's log lines say).
  std::optional<wire::ClientCommand> onCommandEvent(const std::string& text);

 private:
  QueueSet<CommandId, CommandIdHash> eventFilter_{1000};
  uint64_t nextUnique_ = 0;
};

}  // namespace quillon
