#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

// Appends printed log entries to the day's file in the log folder and echoes them to
// standard output. One instance per thread: the queue and the writing flag keep this
// thread's entries in call order without any lock; other threads append to the same
// file through their own instances.
class FileLoggerOutput {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using FolderSource = std::function<std::string()>;
  using Echo = std::function<void(const std::string& line)>;

  // Defaults: the documents folder's "quillapp-logs", the system clock, standard output.
  FileLoggerOutput();
  FileLoggerOutput(FolderSource folder, Clock clock, Echo echo);

  // Queues the entry for the file, then echoes each of its lines. Never throws.
  void output(const std::vector<std::string>& entry);
  void write(std::vector<std::string> entry);

  std::string getLogFolder() const;
  void initLogFolder();
  // The file name for the current local date, e.g. "2024-3-5-release.log".
  std::string getFileName() const;
  // Deletes ".log" files in the log folder that are two or more whole days old.
  void deleteOldLogs();

  const std::optional<std::string>& logFile() const { return logFile_; }

 private:
  void writeLogToFile();
  void report(const std::string& what) const;

  FolderSource folder_;
  Clock clock_;
  Echo echo_;

  std::string logFolderPath_;
  std::optional<std::string> logFile_;
  std::deque<std::vector<std::string>> pending_;
  bool isWriting_ = false;
  bool isFirstWrite_ = true;
};

// The log folder: the documents folder followed by "/quillapp-logs".
std::string defaultLogFolder();

}  // namespace quillon
