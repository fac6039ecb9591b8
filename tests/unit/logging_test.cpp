/*
 * Tests the logging chain. Printer turns a record into a level tag, a local timestamp and the
 * message, and prettyJson indents JSON messages. FileLoggerOutput appends each block to a per-day
 * file in a folder given by a callback, reads the time from a clock callback and echoes blocks
 * through a third callback. LoggerService gives each thread its own Logger, which writes to the
 * Documents log folder. OutputFixture's lambdas read its fields at call time, so a test can move
 * the folder or the clock between writes.
 */
#include <gmock/gmock.h>

#include <ctime>
#include <filesystem>
#include <thread>

#include <boost/json.hpp>

#include "core/file_logger_output.h"
#include "core/logger.h"
#include "core/printer.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::TempDir;
using testing::HasSubstr;

system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second,
                                   int micros = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out daylight saving, so the fields are read as local wall-clock time in
  // any season and time zone.
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm)) + microseconds(micros);
}

TEST(PrinterTest, WritesPrefixTimeAndMessageAsOneBlock) {
  Printer printer;
  const auto lines =
      printer.log({LogLevel::info, "Server stopped", localTime(2024, 3, 5, 9, 7, 2, 123456)});
  ASSERT_EQ(lines.size(), 1u);
  // The block both starts and ends with a newline.
  EXPECT_EQ(lines[0], "\n[I][TIME: 2024-03-05 09:07:02.123456]\nServer stopped\n");
}

TEST(PrinterTest, LevelPrefixes) {
  const std::pair<LogLevel, const char*> table[] = {
      {LogLevel::trace, "[T]"},   {LogLevel::debug, "[D]"}, {LogLevel::info, "[I]"},
      {LogLevel::warning, "[W]"}, {LogLevel::error, "[E]"}, {LogLevel::fatal, "[FATAL]"},
  };
  for (const auto& [level, prefix] : table) EXPECT_EQ(Printer::labelFor(level), prefix);
}

TEST(PrinterTest, MicrosecondsOnlyWhenNotZero) {
  // Three fraction digits always appear, and all six only when the part below a millisecond is
  // nonzero: 120000 µs gives .120, 0 gives .000, 7 gives .000007.
  EXPECT_EQ(Printer::formatTime(localTime(2024, 12, 31, 23, 59, 58, 120000)),
            "2024-12-31 23:59:58.120");
  EXPECT_EQ(Printer::formatTime(localTime(2024, 1, 2, 3, 4, 5, 0)), "2024-01-02 03:04:05.000");
  EXPECT_EQ(Printer::formatTime(localTime(2024, 1, 2, 3, 4, 5, 7)), "2024-01-02 03:04:05.000007");
  EXPECT_EQ(Printer::formatTime(localTime(2024, 1, 2, 3, 4, 5, 999999)),
            "2024-01-02 03:04:05.999999");
}

TEST(LoggerTest, MapsAndListsAreIndentedJson) {
  boost::json::value message = {
      {"name", "mic"}, {"levels", boost::json::array{1, 2}}, {"empty", boost::json::object{}}};
  // Two-space indent, one array item per line, and an empty object kept as {} on one line.
  EXPECT_EQ(prettyJson(message),
            "{\n  \"name\": \"mic\",\n  \"levels\": [\n    1,\n    2\n  ],\n  \"empty\": {}\n}");
}

TEST(LoggerTest, FunctionMessagesAreCalled) {
  std::vector<std::string> echoed;
  TempDir dir;
  // The folder callback points at the temp dir, and the echo callback collects every written
  // block.
  Logger logger(FileLoggerOutput([&] { return dir.path(); }, [] { return system_clock::now(); },
                                 [&](const std::string& line) { echoed.push_back(line); }));
  // A callable message is invoked to obtain its text.
  logger.info([] { return std::string("made lazily"); });
  logger.error(boost::json::value(boost::json::array{"a"}));
  ASSERT_EQ(echoed.size(), 2u);
  EXPECT_THAT(echoed[0], testing::EndsWith("]\nmade lazily\n"));
  EXPECT_THAT(echoed[1], testing::StartsWith("\n[E]"));
  // A JSON array message is pretty-printed on the lines after the header.
  EXPECT_THAT(echoed[1], testing::EndsWith("]\n[\n  \"a\"\n]\n"));
}

struct OutputFixture : testing::Test {
  TempDir dir;
  std::string folder = dir / "Documents/quillapp-logs";
  // One second before midnight, so a later test can cross the date with a tiny step.
  system_clock::time_point now = localTime(2024, 3, 5, 23, 59, 59);
  std::vector<std::string> echoed;
  FileLoggerOutput output{[this] { return folder; }, [this] { return now; },
                          [this](const std::string& line) { echoed.push_back(line); }};
};

TEST_F(OutputFixture, FirstWriteCreatesFolderAndDayFile) {
  output.output({"\n[I][TIME: x]\nfirst\n"});
  // Month and day are not zero-padded here, unlike Printer's timestamp.
  EXPECT_EQ(output.getFileName(), "2024-3-5-release.log");
  EXPECT_EQ(test::readAll(folder + "/2024-3-5-release.log"), "\n[I][TIME: x]\nfirst\n");
  EXPECT_EQ(echoed, std::vector<std::string>{"\n[I][TIME: x]\nfirst\n"});
}

TEST_F(OutputFixture, EntriesKeepCallOrderSeparatedByOneEmptyLine) {
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string entry = "\n[I][TIME: t]\nentry " + std::to_string(i) + "\n";
    output.output({entry});
    expected += entry;
  }
  // Blocks are appended back to back; the empty line between entries comes from each block's own
  // leading and trailing newline.
  EXPECT_EQ(test::readAll(folder + "/2024-3-5-release.log"), expected);
  EXPECT_NE(expected.find("entry 0\n\n[I]"), std::string::npos);
}

TEST_F(OutputFixture, KeepsTheFileOfTheDayItFirstWroteOn) {
  // The file name is fixed by the first write, so a write after midnight still goes to the 3-5
  // file.
  output.output({"before midnight"});
  now = localTime(2024, 3, 6, 0, 0, 1);
  output.output({"after midnight"});
  EXPECT_EQ(test::readAll(folder + "/2024-3-5-release.log"), "before midnightafter midnight");
  EXPECT_FALSE(fs::exists(folder + "/2024-3-6-release.log"));
}

TEST_F(OutputFixture, FirstWritePrunesLogsTwoOrMoreWholeDaysOld) {
  fs::create_directories(folder);
  // Ages are set against the filesystem clock, which need not be system_clock.
  const auto fileNow = fs::file_time_type::clock::now();
  auto make = [&](const std::string& name, hours age) {
    test::writeAll(folder + "/" + name, "old");
    fs::last_write_time(folder + "/" + name, fileNow - age);
  };
  // 47 hours is less than two whole days and stays; 48 hours is removed.
  make("47-hours.log", hours(47));
  make("48-hours.log", hours(48));
  make("ten-days.log", hours(240));
  // Only regular .log files are pruned: the .txt file and the directory named folder.log survive
  // at any age.
  make("ten-days.txt", hours(240));
  fs::create_directories(folder + "/folder.log");
  fs::last_write_time(folder + "/folder.log", fileNow - hours(240));

  output.output({"entry"});

  EXPECT_TRUE(fs::exists(folder + "/47-hours.log"));
  EXPECT_FALSE(fs::exists(folder + "/48-hours.log"));
  EXPECT_FALSE(fs::exists(folder + "/ten-days.log"));
  EXPECT_TRUE(fs::exists(folder + "/ten-days.txt"));
  EXPECT_TRUE(fs::is_directory(folder + "/folder.log"));

  // Pruning runs once per logger: a file aged later stays.
  make("aged-later.log", hours(100));
  output.output({"entry"});
  EXPECT_TRUE(fs::exists(folder + "/aged-later.log"));
}

TEST_F(OutputFixture, FileFailureIsReportedAndLaterEntriesAreWritten) {
  // A regular file where the folder's parent should be makes creating the folder fail.
  test::writeAll(dir / "blocker", "a file where the folder should be");
  folder = dir / "blocker/logs";
  output.output({"lost entry"});
  // The failure message is echoed first and then the entry, so the entry still reaches the echo.
  ASSERT_EQ(echoed.size(), 2u);
  EXPECT_THAT(echoed[0], testing::StartsWith("Failed to write log to file: "));
  EXPECT_EQ(echoed[1], "lost entry");

  fs::remove(dir / "blocker");
  // Once the blocker is gone, the next write succeeds, so one failure does not disable the output.
  output.output({"kept entry"});
  EXPECT_EQ(test::readAll(dir / "blocker/logs/2024-3-5-release.log"), "kept entry");
}

TEST(LoggerServiceTest, OneLoggerPerThread) {
  Logger* mine = &LoggerService::instance().logger;
  EXPECT_EQ(mine, &logger());
  Logger* other = nullptr;
  // A fresh thread must receive a different Logger from the main thread's.
  std::thread([&] { other = &logger(); }).join();
  EXPECT_NE(mine, other);
}

TEST(LoggerServiceTest, WritesToTheDocumentsLogFolder) {
  const std::string folder = defaultLogFolder();
  EXPECT_THAT(folder, testing::EndsWith("/Documents/quillapp-logs"));
  // This writes into the real Documents log folder, not a temp dir.
  std::thread([] { logger().info("written by a thread of its own"); }).join();
  // Its getFileName gives the current day's file, which the thread's logger is expected to have
  // used.
  FileLoggerOutput probe;
  EXPECT_THAT(test::readAll(folder + "/" + probe.getFileName()),
              HasSubstr("\nwritten by a thread of its own\n"));
}

}  // namespace
}  // namespace quillon
