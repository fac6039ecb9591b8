// The firewall repair with scripts that stand in for the deployed one: what they print is
// logged at its level, and the exit status decides the outcome.

#include <gmock/gmock.h>

#include "core/key_value_store.h"
#include "desktop/asset_bundle.h"
#include "desktop/firewall_repair.h"
#include "support/await_task.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// Offers a single asset, assets/bin/fix-linux.sh, and returns the given script for any name
// loaded.
class ScriptBundle : public AssetBundle {
 public:
  explicit ScriptBundle(std::string script) : script_(std::move(script)) {}
  std::vector<std::string> listAssets() const override { return {"assets/bin/fix-linux.sh"}; }
  std::string load(const std::string&) const override { return script_; }

 private:
  std::string script_;
};

struct RepairRun {
  bool repaired;
  std::string log;
};

// Each run uses a fresh temp dir and store, so the script is extracted anew; the result is whether
// the repair succeeded plus everything printed during it.
RepairRun repairWith(const std::string& script) {
  test::TempDir dir;
  KeyValueStore store(dir / "store.json");
  store.load();
  AssetService assets(logger(), store, dir / "cache", "1.0.0+1",
                      std::make_shared<ScriptBundle>(script));
  testing::internal::CaptureStdout();
  const bool repaired = test::awaitTask(fixFireware(logger(), assets));
  return {repaired, testing::internal::GetCapturedStdout()};
}

TEST(FirewallRepairTest, TheExitStatusDecidesAndTheOutputIsLoggedAtItsLevel) {
  const RepairRun ok = repairWith("echo 'rule added'\necho 'second line'\nexit 0\n");
  EXPECT_TRUE(ok.repaired);
  EXPECT_THAT(ok.log, testing::HasSubstr("Fixing fireware..."));
  // Standard output is logged at info level: an "[I]" header line followed by a line holding the
  // script's text.
  EXPECT_THAT(ok.log, testing::ContainsRegex("\\[I\\][^\n]*\n[^\n]*rule added"));
  EXPECT_THAT(ok.log, testing::HasSubstr("second line"));
  EXPECT_THAT(ok.log, testing::HasSubstr("Fixing fireware done with exit code: 0"));

  const RepairRun failed = repairWith("echo '需要管理员权限' >&2\nexit 1\n");
  EXPECT_FALSE(failed.repaired);
  // Standard error is logged at error level, under an "[E]" header.
  EXPECT_THAT(failed.log, testing::ContainsRegex("\\[E\\][^\n]*\n[^\n]*需要管理员权限"));
  EXPECT_THAT(failed.log, testing::HasSubstr("Fixing fireware done with exit code: 1"));

  // Standard error alone does not make a failure.
  EXPECT_TRUE(repairWith("echo 'a warning' >&2\nexit 0\n").repaired);
}

TEST(FirewallRepairTest, AScriptKilledBySignalIsAFailureWithANegativeCode) {
  // kill -9 $$ kills the shell running the script, so there is no exit status; the signal number
  // is reported negated, -9.
  const RepairRun killed = repairWith("echo before\nkill -9 $$\n");
  EXPECT_FALSE(killed.repaired);
  EXPECT_THAT(killed.log, testing::HasSubstr("Fixing fireware done with exit code: -9"));
}

// The byte \377 is not valid UTF-8: logging of standard output stops at it, so "bad" and the later
// "after" never appear, while standard error is still logged.
TEST(FirewallRepairTest, InvalidUtf8EndsTheLoggingOfThatStreamOnly) {
  const RepairRun run =
      repairWith("printf 'good \\377 bad'\nsleep 0.1\necho after\necho err >&2\nexit 0\n");
  EXPECT_TRUE(run.repaired);
  EXPECT_THAT(run.log, testing::HasSubstr("good "));
  EXPECT_THAT(run.log, testing::Not(testing::HasSubstr("bad")));
  EXPECT_THAT(run.log, testing::Not(testing::HasSubstr("after")));
  EXPECT_THAT(run.log, testing::HasSubstr("err"));
}

TEST(FirewallRepairTest, AScriptWaitingForInputGetsAnOpenPipeThatNeverEnds) {
  // A read on a closed input would end at once with status 1; on the open pipe it waits
  // until `timeout` ends it (124).
  const RepairRun run = repairWith("timeout 0.5 sh -c 'read line'\necho \"read ended: $?\"\n");
  EXPECT_TRUE(run.repaired);
  EXPECT_THAT(run.log, testing::HasSubstr("read ended: 124"));
}

TEST(FirewallRepairTest, AProgramThatCannotStartIsAnError) {
  Logger& log = logger();
  testing::internal::CaptureStdout();
  // A program that cannot be started makes runLoggedProcess throw rather than report an exit code.
  EXPECT_THROW(test::awaitTask(runLoggedProcess(log, "/nonexistent/shell", {})),
               std::runtime_error);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace quillon
