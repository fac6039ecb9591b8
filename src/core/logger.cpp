#include "core/logger.h"

#include <chrono>

namespace quillon {

Logger::Logger(FileLoggerOutput output) : output_(std::move(output)) {}

void Logger::log(LogLevel level, std::string message) {
  try {
    LogEvent event{level, std::move(message), std::chrono::system_clock::now()};
    output_.output(printer_.log(event));
  } catch (...) {
    // Logging is the last line of defence; it must never become a failure of its own.
  }
}

LoggerService::LoggerService() : logger(FileLoggerOutput()) {}

LoggerService& LoggerService::instance() {
  thread_local LoggerService service;
  return service;
}

}  // namespace quillon
