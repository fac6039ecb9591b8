#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/log_level.h"

namespace quillon {

// Formats one log event as a single text block:
// "\n[I][TIME: 2024-03-05 09:07:02.123456]\nmessage\n". No colour codes, ever.
class Printer {
 public:
  std::vector<std::string> log(const LogEvent& event) const;

  static std::string_view labelFor(LogLevel level);
  // Local time as YYYY-MM-DD hh:mm:ss.mmm, followed by three more digits of
  // microseconds only when the sub-millisecond part is not zero.
  static std::string formatTime(std::chrono::system_clock::time_point time);
};

}  // namespace quillon
