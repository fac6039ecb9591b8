/*
 * Checks that KeyValueStore keeps string values in a JSON file at a nested path. load() creates a
 * missing file holding an empty object. Content that is not a JSON object of strings is reported
 * on stderr and replaced with {}.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "core/key_value_store.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::readAll;
using test::TempDir;
using test::writeAll;

TEST(KeyValueStoreTest, CreatesAMissingFileAndKeepsWrites) {
  TempDir dir;
  const std::string path = dir / "Documents/store.json";
  KeyValueStore store(path);
  store.load();
  EXPECT_EQ(readAll(path), "{}");
  EXPECT_FALSE(store.get("version"));

  // No save call follows, so each set() must reach the file itself: the second store reads only
  // what is on disk.
  store.set("version", "1.0.0+1");
  // Non-ASCII text and embedded quotes must survive the JSON round trip unchanged.
  store.set("other", "中文 \"quoted\"");
  KeyValueStore again(path);
  again.load();
  EXPECT_EQ(again.get("version"), "1.0.0+1");
  EXPECT_EQ(again.get("other"), "中文 \"quoted\"");
}

TEST(KeyValueStoreTest, CorruptContentIsReplacedByAnEmptyObject) {
  // Each must be rejected: broken syntax, an array, an object with a number value, and an empty
  // file.
  const char* corrupt[] = {"{not json", "[\"a\"]", "{\"version\": 3}", ""};
  for (const char* content : corrupt) {
    TempDir dir;
    const std::string path = dir / "store.json";
    writeAll(path, content);
    KeyValueStore store(path);
    testing::internal::CaptureStderr();
    store.load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, testing::StartsWith("Error parsing local storage content\n")) << content;
    // The message must carry some detail after its fixed first line.
    EXPECT_GT(err.size(), std::string("Error parsing local storage content\n").size());
    EXPECT_EQ(readAll(path), "{}");
    EXPECT_FALSE(store.get("version"));
  }
}

TEST(KeyValueStoreTest, FileNameIsTheStoresOwn) {
  EXPECT_STREQ(KeyValueStore::fileName, "storage-61f76cb0-842b-4318-a644-e245f50a0b5a.json");
}

}  // namespace
}  // namespace quillon
