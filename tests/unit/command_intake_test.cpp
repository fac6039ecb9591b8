#include <gmock/gmock.h>

#include "server/command_intake.h"
#include "server/queue_set.h"

namespace quillon {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(QueueSetTest, ForgetsTheOldestPastCapacity) {
  QueueSet<int> set;
  EXPECT_EQ(set.capacity(), 1000u);
  for (int i = 0; i < 1000; ++i) set.add(i);
  EXPECT_TRUE(set.has(0));
  EXPECT_EQ(set.size(), 1000u);
  set.add(1000);
  EXPECT_FALSE(set.has(0));
  EXPECT_TRUE(set.has(1));
  EXPECT_TRUE(set.has(1000));
  EXPECT_EQ(set.size(), 1000u);
}

std::string copyCommand(const std::string& idJson) {
  return R"({"id":)" + idJson +
         R"(,"payload":"","type":"client-copy-text-command","wsEventType":"client-copy-text-command"})";
}
std::string screenshotCommand(const std::string& id) {
  return R"({"id":")" + id +
         R"(","payload":"","type":"client-screenshot-command","wsEventType":"client-screenshot-command"})";
}

struct Intake : testing::Test {
  CommandIntake intake;
  std::string log;

  // Runs the intake and keeps what it logged.
  std::optional<wire::ClientCommand> feed(const std::string& text) {
    testing::internal::CaptureStdout();
    auto result = intake.onCommandEvent(text);
    log = testing::internal::GetCapturedStdout();
    return result;
  }
  void feedUnique(int count, int start) {
    for (int i = 0; i < count; ++i) feed(screenshotCommand("filler-" + std::to_string(start + i)));
  }
};

TEST_F(Intake, ParsesBothCommands) {
  auto copy = feed(copyCommand(R"("a")"));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(std::holds_alternative<wire::ClientCopyTextCommand>(*copy));
  EXPECT_EQ(std::get<wire::ClientCopyTextCommand>(*copy).id, "a");
  auto shot = feed(screenshotCommand("b"));
  ASSERT_TRUE(shot);
  EXPECT_TRUE(std::holds_alternative<wire::ClientScreenShotCommand>(*shot));
  EXPECT_EQ(log, "");
}

TEST_F(Intake, DropsARepeatedIdWithItsLogLine) {
  ASSERT_TRUE(feed(screenshotCommand("same")));
  EXPECT_FALSE(feed(screenshotCommand("same")));
  EXPECT_THAT(log, HasSubstr("[I]"));
  EXPECT_THAT(log, HasSubstr("\nduplicate event: " + screenshotCommand("same") + "\n"));
}

TEST_F(Intake, RemembersTheLastThousandIds) {
  ASSERT_TRUE(feed(screenshotCommand("early")));
  feedUnique(999, 0);
  EXPECT_FALSE(feed(screenshotCommand("early"))) << "still among the last 1000";
  // That duplicate recorded nothing; one more distinct id pushes "early" out.
  feedUnique(1, 999);
  EXPECT_TRUE(feed(screenshotCommand("early")));
}

TEST_F(Intake, IdsCompareAsJsonValuesOfTheSameKind) {
  const std::string other =
      R"(,"payload":"","type":"keydown-event","wsEventType":"keydown-event"})";
  struct Case {
    const char* first;
    const char* second;
    bool duplicate;
  };
  const Case cases[] = {
      {"7", "7", true},         {"7", "7.0", true},
      {"7", "\"7\"", false},    {"true", "true", true},
      {"true", "false", false}, {"null", "null", true},
      {"[1]", "[1]", false},    {"{}", "{}", false},
      {"1.5", "1.5", true},     {"18446744073709551615", "18446744073709551615", true},
  };
  for (const auto& c : cases) {
    CommandIntake fresh;
    fresh.onCommandEvent(std::string(R"({"id":)") + c.first + other);
    testing::internal::CaptureStdout();
    fresh.onCommandEvent(std::string(R"({"id":)") + c.second + other);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("duplicate event: ") != std::string::npos, c.duplicate)
        << c.first << " vs " << c.second;
  }
}

TEST_F(Intake, OtherKindsRecordTheirIdAndDoNothingElse) {
  EXPECT_FALSE(feed(R"({"id":"k","type":"keydown-event"})"));
  EXPECT_EQ(log, "");
  EXPECT_FALSE(feed(screenshotCommand("k")));
  EXPECT_THAT(log, HasSubstr("duplicate event: "));
}

TEST_F(Intake, ACommandWithoutIdIsRejectedAndItsMissingIdRemembered) {
  const std::string noId =
      R"({"payload":"","type":"client-copy-text-command","wsEventType":"client-copy-text-command"})";
  EXPECT_FALSE(feed(noId));
  EXPECT_THAT(log, HasSubstr("[E]"));
  EXPECT_THAT(log, HasSubstr("\nfailed to parse command from client: " + noId + ", "));
  EXPECT_FALSE(feed(R"({"type":"client-screenshot-command","payload":""})"));
  EXPECT_THAT(log, HasSubstr("duplicate event: "));
  feedUnique(1000, 0);
  EXPECT_FALSE(feed(noId));
  EXPECT_THAT(log, HasSubstr("failed to parse command from client: "));
}

TEST_F(Intake, TextThatIsNotAnObjectIsLoggedAndRecordsNothing) {
  for (const std::string text : {"not json", "[1,2]", "\"text\"", "", "{\"id\":"}) {
    EXPECT_FALSE(feed(text));
    EXPECT_THAT(log, HasSubstr("\nfailed to parse command from client: " + text + ", ")) << text;
  }
  // A rejected object still records its id.
  const std::string bad =
      R"({"id":"r","payload":1,"type":"client-copy-text-command","wsEventType":"client-copy-text-command"})";
  EXPECT_FALSE(feed(bad));
  EXPECT_THAT(log, HasSubstr("failed to parse command from client: " + bad +
                             ", \"payload\" must be a string"));
  EXPECT_FALSE(feed(copyCommand(R"("r")")));
  EXPECT_THAT(log, HasSubstr("duplicate event: "));
}

TEST_F(Intake, CopyCommandWithAnotherWsEventTypeIsAccepted) {
  auto command = feed(
      R"({"id":"w","payload":"","type":"client-copy-text-command","wsEventType":"keydown-event"})");
  ASSERT_TRUE(command);
  EXPECT_TRUE(std::holds_alternative<wire::ClientCopyTextCommand>(*command));
}

}  // namespace
}  // namespace quillon
