/*
 * Tests loadSettings, which reads a JSON settings file into a Settings value whose accessors fall
 * back to built-in defaults. It also tests originOf, which reduces a URL to its lowercase scheme,
 * host and port. The load helper writes the given text to a fresh temp file and captures stdout so
 * a test can read the log lines. The folders test checks that documentsFolder agrees with Qt,
 * including when an XDG user-dirs file moves the Documents folder.
 */
#include <gmock/gmock.h>

#include <cstdlib>

#include "core/folders.h"
#include "core/qt_folders.h"
#include "core/settings.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::TempDir;

Settings load(const std::string& content, std::string* log = nullptr) {
  TempDir dir;
  test::writeAll(dir / "settings.json", content);
  testing::internal::CaptureStdout();
  Settings settings = loadSettings(dir / "settings.json");
  const std::string out = testing::internal::GetCapturedStdout();
  if (log) *log = out;
  return settings;
}

TEST(SettingsTest, MissingFileGivesDefaults) {
  TempDir dir;
  const Settings settings = loadSettings(dir / "settings.json");
  EXPECT_FALSE(settings.tlsCertificateChain);
  EXPECT_EQ(settings.site(), Settings::defaultSiteUrl);
  // With no allowedOrigins, the WebSocket origins come from the site URL's origin, here the
  // default site.
  EXPECT_EQ(settings.webSocketOrigins(), std::vector<std::string>{"https://quillon.app"});
}

TEST(SettingsTest, ReadsEveryMember) {
  const Settings settings = load(R"({"tlsCertificateChain":"CHAIN","tlsPrivateKey":"KEY",
      "siteUrl":"https://Example.org/app/","helpSiteUrl":"https://help.example.org",
      "updateManifestUrl":"https://example.org/m.json","allowedOrigins":["http://Phone.local:8080"]})");
  EXPECT_EQ(settings.tlsCertificateChain, "CHAIN");
  EXPECT_EQ(settings.tlsPrivateKey, "KEY");
  EXPECT_EQ(settings.helpSite(), "https://help.example.org");
  EXPECT_EQ(settings.updateManifest(), "https://example.org/m.json");
  // Configured origins are lowercased and replace the origin derived from the site rather than
  // adding to it.
  EXPECT_EQ(settings.webSocketOrigins(), std::vector<std::string>{"http://phone.local:8080"});
  const Settings siteOnly = load(R"({"siteUrl":"https://Example.org:8443/app/"})");
  // Without allowedOrigins, the site's origin is used, keeping its non-default port and dropping
  // the path.
  EXPECT_EQ(siteOnly.webSocketOrigins(), std::vector<std::string>{"https://example.org:8443"});
}

TEST(SettingsTest, BadFilesAndMembersFallBackToDefaultsWithALogLine) {
  std::string log;
  const Settings broken = load("{ nope", &log);
  EXPECT_EQ(broken.site(), Settings::defaultSiteUrl);
  EXPECT_THAT(log, testing::HasSubstr("Failed to parse settings"));

  const Settings wrongTypes =
      load(R"({"siteUrl":3,"allowedOrigins":"x","helpSiteUrl":"https://h"})", &log);
  EXPECT_EQ(wrongTypes.site(), Settings::defaultSiteUrl);
  EXPECT_FALSE(wrongTypes.allowedOrigins);
  EXPECT_EQ(wrongTypes.helpSite(), "https://h");
  EXPECT_THAT(log, testing::HasSubstr("Ignoring setting \"siteUrl\""));
  EXPECT_THAT(log, testing::HasSubstr("Ignoring setting \"allowedOrigins\""));
}

TEST(SettingsTest, AnUnparsableFileIsNeverOverwritten) {
  TempDir dir;
  test::writeAll(dir / "settings.json", "{ the user's half-edited file");
  testing::internal::CaptureStdout();
  loadSettings(dir / "settings.json");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::readAll(dir / "settings.json"), "{ the user's half-edited file");
}

TEST(SettingsTest, OriginOfUrls) {
  EXPECT_EQ(originOf("https://quillon.app/"), "https://quillon.app");
  // Scheme and host are lowercased; path, query and fragment are dropped.
  EXPECT_EQ(originOf("HTTP://Host:81/path?q#f"), "http://host:81");
  EXPECT_EQ(originOf("not a url"), "");
  // A URL with user info gives an empty origin, as does text that is not a URL.
  EXPECT_EQ(originOf("https://user@host/"), "");
}

TEST(FoldersTest, DocumentsFolderAgreesWithQt) {
  EXPECT_EQ(documentsFolder(), qtDocumentsFolder());
  TempDir config;
  // Pointing XDG_CONFIG_HOME at a temp dir lets the test supply its own user-dirs.dirs.
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  test::writeAll(config / "user-dirs.dirs",
                 "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // $HOME in the file is expanded from the environment.
  EXPECT_EQ(documentsFolder(), std::string(std::getenv("HOME")) + "/Dokumente");
  EXPECT_EQ(documentsFolder(), qtDocumentsFolder());
  // Cleared afterwards so later tests do not read this temp config.
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quillon
