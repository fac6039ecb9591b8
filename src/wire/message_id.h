#pragma once

#include <random>
#include <string>

namespace quillon::wire {

// Makes 21-character message ids, each character drawn uniformly from A-Z, a-z, 0-9, "_"
// and "-". Not cryptographic: ids only tell messages apart. Each producer owns one.
class MessageIdGenerator {
 public:
  MessageIdGenerator();
  std::string newMessageId();

 private:
  std::mt19937_64 random_;
};

}  // namespace quillon::wire
