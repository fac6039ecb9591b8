#include "wire/message_id.h"

namespace quillon::wire {

MessageIdGenerator::MessageIdGenerator() {
  std::random_device seed;
  random_.seed((static_cast<uint64_t>(seed()) << 32) ^ seed());
}

std::string MessageIdGenerator::newMessageId() {
  static constexpr char symbols[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::string id(21, ' ');
  uint64_t bits = 0;
  int left = 0;
  for (char& c : id) {
    if (left < 6) {
      bits = random_();
      left = 64;
    }
    c = symbols[bits & 63];  // 64 symbols: six bits give a uniform draw
    bits >>= 6;
    left -= 6;
  }
  return id;
}

}  // namespace quillon::wire
