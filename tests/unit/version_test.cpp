/*
 * Tests Version, a major, minor, patch and build quadruple. toText gives "v", the dotted triple
 * and "+build". toString pads each part to four digits, and compareTo orders versions by comparing
 * those padded strings as text. fromPackageInfo parses a dotted version plus a build string, and
 * fromJson reads four integer members.
 */
#include <gmock/gmock.h>

#include <boost/json.hpp>

#include "core/version.h"

namespace quillon {
namespace {

TEST(VersionTest, TextForms) {
  const Version v{1, 4, 2, 37};
  EXPECT_EQ(v.toText(), "v1.4.2+37");
  EXPECT_EQ(v.toString(), "0001.0004.0002.0037");
  // Parts wider than four digits are left whole, just unpadded.
  EXPECT_EQ((Version{12345, 0, 7, 1}).toString(), "12345.0000.0007.0001");
}

TEST(VersionTest, ComparesTheTextForms) {
  struct Case {
    Version local, remote;
    bool remoteIsNewer;
  };
  const Case cases[] = {
      {{1, 4, 2, 37}, {1, 4, 2, 38}, true},
      {{1, 4, 2, 37}, {1, 4, 2, 37}, false},
      {{1, 10, 0, 1}, {1, 9, 9, 1}, false},
      {{1, 0, 0, 9999}, {1, 0, 0, 10000}, false},  // "9999" > "1000..." as text
      {{1, 0, 0, 1}, {2, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.remote.compareTo(c.local) > 0, c.remoteIsNewer)
        << c.local.toString() << " vs " << c.remote.toString();
  }
  EXPECT_EQ((Version{1, 4, 2, 37}).compareTo(Version{1, 4, 2, 37}), 0);
}

TEST(VersionTest, FromPackageInfoAndJson) {
  // A fourth dotted part is ignored; only the first three are used.
  const Version v = Version::fromPackageInfo("1.4.2.9", "37");
  EXPECT_EQ(v.toText(), "v1.4.2+37");
  EXPECT_EQ(Version::current().toText(), "v1.0.0+1");
  // Fewer than three parts, a non-numeric part or a non-numeric build throws invalid_argument.
  EXPECT_THROW(Version::fromPackageInfo("1.4", "37"), std::invalid_argument);
  EXPECT_THROW(Version::fromPackageInfo("1.x.2", "37"), std::invalid_argument);
  EXPECT_THROW(Version::fromPackageInfo("1.4.2", "3a"), std::invalid_argument);

  const auto json =
      boost::json::parse(R"({"major":1,"minor":4,"patch":2,"build":38,"notes":"x"})").as_object();
  EXPECT_EQ(Version::fromJson(json).toText(), "v1.4.2+38");
  const auto textBuild =
      boost::json::parse(R"({"major":1,"minor":4,"patch":2,"build":"38"})").as_object();
  // The build must be a JSON number: a string is rejected, as is an object with no members.
  EXPECT_THROW(Version::fromJson(textBuild), std::invalid_argument);
  EXPECT_THROW(Version::fromJson(boost::json::object{}), std::invalid_argument);
}

}  // namespace
}  // namespace quillon
