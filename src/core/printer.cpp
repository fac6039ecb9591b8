/*
 * Formats log events into text blocks: log builds one block from the level's label, the event's
 * local time and its message, using the two static helpers.
 */
#include "core/printer.h"

#include <ctime>
#include <cstdio>

namespace quillon {

std::string_view Printer::labelFor(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return "[T]";
    case LogLevel::debug:
      return "[D]";
    case LogLevel::info:
      return "[I]";
    case LogLevel::warning:
      return "[W]";
    case LogLevel::error:
      return "[E]";
    case LogLevel::fatal:
      return "[FATAL]";
  }
  // Reached only for a level value outside the enumerators handled above.
  return "[?]";
}

std::string Printer::formatTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = time.time_since_epoch();
  auto secs = duration_cast<seconds>(sinceEpoch);
  // duration_cast truncates toward zero, so for 1.5 s before the epoch secs is -1 and micros is
  // -500000; the borrow below turns them into -2 s and 500000.
  auto micros = duration_cast<microseconds>(sinceEpoch - secs).count();
  if (micros < 0) {  // times before the epoch: borrow a second
    micros += 1000000;
    secs -= seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char buf[48];
  const int millis = static_cast<int>(micros / 1000);
  const int subMillis = static_cast<int>(micros % 1000);
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                        millis);
  // With micros 123456, millis is 123 and subMillis is 456, giving ".123456"; with 123000 only
  // ".123" is written.
  if (subMillis != 0) n += std::snprintf(buf + n, sizeof buf - n, "%03d", subMillis);
  return std::string(buf, static_cast<size_t>(n));
}

std::vector<std::string> Printer::log(const LogEvent& event) const {
  std::string text;
  // The 48 extra bytes cover the newlines, the label, "[TIME: " and the time text.
  text.reserve(event.message.size() + 48);
  text += '\n';
  text += labelFor(event.level);
  text += "[TIME: ";
  text += formatTime(event.time);
  text += "]\n";
  text += event.message;
  text += '\n';
  return {std::move(text)};
}

}  // namespace quillon
