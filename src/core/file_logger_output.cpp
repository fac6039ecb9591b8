#include "core/file_logger_output.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "core/folders.h"

namespace quillon {

namespace fs = std::filesystem;

std::string defaultLogFolder() {
  return documentsFolder() + "/quillapp-logs";
}

namespace {

void echoToStdout(const std::string& line) {
  std::string text = line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void appendToFile(const std::string& path, const std::string& text) {
#ifdef _WIN32
  std::FILE* file = _wfopen(pathFromUtf8(path).c_str(), L"ab");
#else
  std::FILE* file = std::fopen(path.c_str(), "ab");
#endif
  if (file == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  }
  // Unbuffered, so that the entry reaches the file in one write and entries of other
  // threads appending to the same file do not interleave within it.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const size_t written = std::fwrite(text.data(), 1, text.size(), file);
  const int err = errno;
  std::fclose(file);
  if (written != text.size()) {
    throw std::system_error(err, std::generic_category(), "cannot append to " + path);
  }
}

}  // namespace

FileLoggerOutput::FileLoggerOutput()
    : FileLoggerOutput(
          defaultLogFolder, [] { return std::chrono::system_clock::now(); }, echoToStdout) {}

FileLoggerOutput::FileLoggerOutput(FolderSource folder, Clock clock, Echo echo)
    : folder_(std::move(folder)), clock_(std::move(clock)), echo_(std::move(echo)) {}

void FileLoggerOutput::output(const std::vector<std::string>& entry) {
  try {
    write(entry);
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown error");
  }
  for (const auto& line : entry) echo_(line);
}

void FileLoggerOutput::write(std::vector<std::string> entry) {
  pending_.push_back(std::move(entry));
  writeLogToFile();
}

std::string FileLoggerOutput::getLogFolder() const {
  return folder_();
}

void FileLoggerOutput::initLogFolder() {
  const std::string folder = getLogFolder();
  fs::create_directories(pathFromUtf8(folder));
  logFolderPath_ = folder;
}

std::string FileLoggerOutput::getFileName() const {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock_());
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
         std::to_string(local.tm_mday) + "-release.log";
}

void FileLoggerOutput::deleteOldLogs() {
  using namespace std::chrono;
  const fs::path folder = pathFromUtf8(getLogFolder());
  const auto now = fs::file_time_type::clock::now();
  constexpr auto day = duration_cast<fs::file_time_type::duration>(hours(24));
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
    const auto age = now - entry.last_write_time();
    if (age / day > 1) fs::remove(entry.path());
  }
}

void FileLoggerOutput::writeLogToFile() {
  if (isFirstWrite_) {
    isFirstWrite_ = false;
    try {
      deleteOldLogs();
    } catch (...) {
      // Pruning is best effort; a missing folder or a locked file must not stop logging.
    }
  }
  if (isWriting_) return;  // the drain already under way takes the new entry too
  isWriting_ = true;
  try {
    if (!logFile_) {
      const std::string name = getFileName();
      if (logFolderPath_.empty()) initLogFolder();
      logFile_ = logFolderPath_ + "/" + name;
    }
    while (!pending_.empty()) {
      const auto& entry = pending_.front();
      std::string text;
      for (size_t i = 0; i < entry.size(); ++i) {
        if (i > 0) text += '\n';
        text += entry[i];
      }
      appendToFile(*logFile_, text);
      pending_.pop_front();
    }
  } catch (const std::exception& e) {
    // The entries still queued were echoed to standard output already; dropping them keeps
    // a file that cannot be written from holding memory for ever.
    pending_.clear();
    report(e.what());
  }
  isWriting_ = false;
}

void FileLoggerOutput::report(const std::string& what) const {
  echo_(std::string("Failed to write log to file: ") + what);
}

}  // namespace quillon
