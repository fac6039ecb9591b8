/*
 * Mirrors a map of string keys and values in one JSON file. `load` reads and checks the whole
 * file, `set` changes one key and saves, and `save` serializes the whole map and replaces the
 * file.
 */
#include "core/key_value_store.h"

#include <iostream>
#include <stdexcept>

#include <boost/json.hpp>

#include "core/folders.h"
#include "core/parse_json.h"
#include "core/text_file.h"

namespace quillon {

namespace json = boost::json;

KeyValueStore::KeyValueStore(std::string filePath) : filePath_(std::move(filePath)) {}

void KeyValueStore::load() {
  values_.clear();
  const auto content = readTextFile(filePath_);
  if (!content) {
    // With no content, the folders are created and the empty map is saved as a new file.
    std::filesystem::create_directories(pathFromUtf8(filePath_).parent_path());
    save();
    return;
  }
  try {
    const json::value parsed = parseJson(*content);
    if (!parsed.is_object()) throw std::runtime_error("the content is not a JSON object");
    // Members are gathered into a local map and moved in only if every value is a string. A bad
    // file therefore never leaves a partial store.
    std::map<std::string, std::string> values;
    for (const auto& member : parsed.get_object()) {
      if (!member.value().is_string()) {
        throw std::runtime_error("the value of \"" + std::string(member.key()) +
                                 "\" is not a string");
      }
      values.emplace(member.key(), member.value().get_string());
    }
    values_ = std::move(values);
  } catch (const std::exception& e) {
    std::cerr << "Error parsing local storage content" << std::endl << e.what() << std::endl;
    // This catch also handles text that is not JSON at all, since parseJson throws inside the try.
    values_.clear();
    save();
  }
}

std::optional<std::string> KeyValueStore::get(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void KeyValueStore::set(const std::string& key, std::string value) {
  values_[key] = std::move(value);
  save();
}

void KeyValueStore::save() const {
  json::object object;
  // A std::map iterates in key order, so the file always lists its keys sorted.
  for (const auto& [key, value] : values_) object[key] = value;
  writeFileReplacing(filePath_, json::serialize(object));
}

}  // namespace quillon
