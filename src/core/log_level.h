#pragma once

#include <chrono>
#include <string>

namespace quillon {

enum class LogLevel { trace, debug, info, warning, error, fatal };

// One log call as the front end sees it: level, the message already turned into text,
// and the wall-clock time of the call (printed as local time, microsecond resolution).
struct LogEvent {
  LogLevel level;
  std::string message;
  std::chrono::system_clock::time_point time;
};

}  // namespace quillon
