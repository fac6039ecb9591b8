#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <set>

#include "core/key_value_store.h"
#include "core/logger.h"
#include "desktop/asset_bundle.h"
#include "desktop/asset_service.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::TempDir;
using testing::HasSubstr;

class FakeBundle : public AssetBundle {
 public:
  std::map<std::string, std::string> assets;
  std::set<std::string> broken;

  std::vector<std::string> listAssets() const override {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : assets) names.push_back(name);
    return names;
  }
  std::string load(const std::string& name) const override {
    if (broken.count(name)) throw std::runtime_error("Unable to load asset: " + name);
    return assets.at(name);
  }
};

struct AssetServiceTest : testing::Test {
  TempDir dir;
  std::string cache = dir / "cache";
  KeyValueStore store{dir / "store.json"};
  std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
  std::string log;

  AssetServiceTest() {
    store.load();
    bundle->assets = {{"assets/bin/fix-linux.sh", "#!/bin/sh\n"},
                      {"assets/static/check.html", "<p>check</p>"},
                      {"assets/static/index.html", "<p>index</p>"},
                      {"assets/windows.ico", "icon"}};
  }

  void run(const std::string& version) {
    AssetService service(logger(), store, cache, version, bundle);
    testing::internal::CaptureStdout();
    try {
      service.ensureCopiedAssets();
    } catch (...) {
      log = testing::internal::GetCapturedStdout();
      throw;
    }
    log = testing::internal::GetCapturedStdout();
  }
  size_t copies() const {
    size_t n = 0;
    for (auto at = log.find("\nCopied "); at != std::string::npos;
         at = log.find("\nCopied ", at + 1))
      ++n;
    return n;
  }
};

TEST_F(AssetServiceTest, FirstRunCopiesBothPrefixesAndRecordsTheVersion) {
  run("1.0.0+1");
  EXPECT_EQ(readAll(cache + "/assets/static/index.html"), "<p>index</p>");
  EXPECT_EQ(readAll(cache + "/assets/static/check.html"), "<p>check</p>");
  EXPECT_EQ(readAll(cache + "/assets/bin/fix-linux.sh"), "#!/bin/sh\n");
  EXPECT_FALSE(fs::exists(cache + "/assets/windows.ico"));
  EXPECT_EQ(copies(), 3u);
  EXPECT_THAT(log, HasSubstr("\nLocal version: , Current version: 1.0.0+1\n"));
  EXPECT_THAT(log, HasSubstr("\nCopied assets/static/index.html to " + cache +
                             "/assets/static/index.html\n"));
  EXPECT_EQ(store.get("version"), "1.0.0+1");
}

TEST_F(AssetServiceTest, SameVersionCopiesOnlyWhatIsMissing) {
  run("1.0.0+1");
  test::writeAll(cache + "/assets/static/check.html", "edited by the user");
  run("1.0.0+1");
  EXPECT_EQ(copies(), 0u);
  EXPECT_THAT(log, HasSubstr("Local version: 1.0.0+1, Current version: 1.0.0+1"));

  fs::remove(cache + "/assets/static/index.html");
  run("1.0.0+1");
  EXPECT_EQ(copies(), 1u);
  EXPECT_EQ(readAll(cache + "/assets/static/index.html"), "<p>index</p>");
  EXPECT_EQ(readAll(cache + "/assets/static/check.html"), "edited by the user");
}

TEST_F(AssetServiceTest, NewVersionCopiesEverythingAgainAndDeletesNothing) {
  run("1.0.0+1");
  test::writeAll(cache + "/assets/static/old-page.html", "from an earlier version");
  test::writeAll(cache + "/assets/static/check.html", "edited by the user");
  bundle->assets["assets/static/check.html"] = "<p>check v2</p>";
  run("1.1.0+2");
  EXPECT_EQ(copies(), 3u);
  EXPECT_EQ(readAll(cache + "/assets/static/check.html"), "<p>check v2</p>");
  EXPECT_TRUE(fs::exists(cache + "/assets/static/old-page.html"));
  EXPECT_EQ(store.get("version"), "1.1.0+2");
}

TEST_F(AssetServiceTest, AFailureKeepsEarlierCopiesAndTheOldVersion) {
  bundle->broken.insert("assets/static/check.html");
  EXPECT_THROW(run("1.0.0+1"), std::runtime_error);
  EXPECT_TRUE(fs::exists(cache + "/assets/bin/fix-linux.sh"));
  EXPECT_FALSE(fs::exists(cache + "/assets/static/index.html"));
  EXPECT_FALSE(store.get("version"));

  bundle->broken.clear();
  run("1.0.0+1");
  EXPECT_EQ(copies(), 3u) << "the versions differ, so everything is copied again";
  EXPECT_EQ(store.get("version"), "1.0.0+1");
}

TEST_F(AssetServiceTest, AnUnusableCacheFolderFails) {
  test::writeAll(dir / "file", "x");
  cache = dir / "file/cache";
  EXPECT_THROW(run("1.0.0+1"), fs::filesystem_error);
  EXPECT_FALSE(store.get("version"));
}

TEST(QtResourceBundleTest, ShipsThePagesTheScriptsAndTheIcon) {
  auto bundle = makeQtResourceBundle();
  const auto names = bundle->listAssets();
  for (const char* name :
       {"assets/static/index.html", "assets/static/check.html", "assets/static/index.js",
        "assets/static/check.js", "assets/static/quillon.css", "assets/bin/fix-win.bat",
        "assets/bin/fix-linux.sh", "assets/windows.ico"}) {
    EXPECT_THAT(names, testing::Contains(std::string(name)));
  }
  EXPECT_THAT(bundle->load("assets/static/index.html"), HasSubstr("<html"));
  EXPECT_THROW(bundle->load("assets/static/missing.html"), std::runtime_error);
}

}  // namespace
}  // namespace quillon
