#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/file_logger_output.h"
#include "core/log_level.h"
#include "core/printer.h"

namespace boost::json {
class value;
}

namespace quillon {

// The leveled front end: every event passes the filter (trace and up), is printed by
// `Printer` and handed to the output. A log call never throws for its caller.
class Logger {
 public:
  explicit Logger(FileLoggerOutput output);

  void log(LogLevel level, std::string message);
  void log(LogLevel level, const char* message) { log(level, std::string(message)); }
  void log(LogLevel level, std::string_view message) { log(level, std::string(message)); }
  // Maps and lists are written as JSON indented by two spaces per level.
  void log(LogLevel level, const boost::json::value& message);
  // A function without arguments is called and its result is the message.
  template <std::invocable F>
  void log(LogLevel level, F&& makeMessage) {
    log(level, std::string(std::invoke(std::forward<F>(makeMessage))));
  }

  template <class M>
  void trace(M&& m) {
    log(LogLevel::trace, std::forward<M>(m));
  }
  template <class M>
  void debug(M&& m) {
    log(LogLevel::debug, std::forward<M>(m));
  }
  template <class M>
  void info(M&& m) {
    log(LogLevel::info, std::forward<M>(m));
  }
  template <class M>
  void warning(M&& m) {
    log(LogLevel::warning, std::forward<M>(m));
  }
  template <class M>
  void error(M&& m) {
    log(LogLevel::error, std::forward<M>(m));
  }
  template <class M>
  void fatal(M&& m) {
    log(LogLevel::fatal, std::forward<M>(m));
  }

  FileLoggerOutput& output() { return output_; }

 private:
  Printer printer_;
  FileLoggerOutput output_;
};

// One per thread, created at its first use in that thread, living until the thread ends.
class LoggerService {
 public:
  static LoggerService& instance();
  Logger logger;

 private:
  LoggerService();
};

// Shorthand for LoggerService::instance().logger.
inline Logger& logger() {
  return LoggerService::instance().logger;
}

// JSON with two-space indentation, as log messages show maps and lists.
std::string prettyJson(const boost::json::value& value);

}  // namespace quillon
