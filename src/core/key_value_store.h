#pragma once

#include <map>
#include <optional>
#include <string>

namespace quillon {

// A small persistent map of text keys to text values, kept as one JSON object of strings
// in one file. Loaded once at start-up; every write rewrites the whole file.
class KeyValueStore {
 public:
  static constexpr const char* fileName = "storage-61f76cb0-842b-4318-a644-e245f50a0b5a.json";

  explicit KeyValueStore(std::string filePath);

  // Creates the file when missing. A file that is not a JSON object of strings is reported
  // on standard error ("Error parsing local storage content" and the error), replaced by
  // "{}", and the store starts empty. Throws when the file cannot be read or written.
  void load();

  std::optional<std::string> get(const std::string& key) const;
  // Stores the value and rewrites the file (a complete new file replaces the old one, so a
  // crash mid-write never leaves half a store). Throws when it cannot be written.
  void set(const std::string& key, std::string value);

  const std::string& filePath() const { return filePath_; }

 private:
  void save() const;

  std::string filePath_;
  std::map<std::string, std::string> values_;
};

}  // namespace quillon
