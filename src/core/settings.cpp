/*
 * Reads settings.json into Settings member by member, so a member of the wrong type is logged and
 * left unset while the others still apply; a read or parse failure falls back to the defaults.
 * originOf reduces a URL to its lower-cased scheme and authority, and webSocketOrigins uses that
 * for the default allowed origin.
 */
#include "core/settings.h"

#include <algorithm>
#include <cctype>

#include <boost/json.hpp>

#include "core/logger.h"
#include "core/parse_json.h"
#include "core/text_file.h"

namespace quillon {

namespace json = boost::json;

namespace {

void readString(const json::object& object, const char* key, std::optional<std::string>& into) {
  const auto* value = object.if_contains(key);
  // An absent member and a JSON null both leave the field unset.
  if (value == nullptr || value->is_null()) return;
  if (!value->is_string()) {
    logger().error(std::string("Ignoring setting \"") + key + "\": it is not a string");
    return;
  }
  into = std::string(value->get_string());
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string originOf(const std::string& url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return {};
  const auto hostStart = schemeEnd + 3;
  const auto hostEnd = url.find_first_of("/?#", hostStart);
  const std::string authority =
      url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  if (authority.empty() || authority.find('@') != std::string::npos) return {};
  return lower(url.substr(0, schemeEnd)) + "://" + lower(authority);
}

std::vector<std::string> Settings::webSocketOrigins() const {
  // A configured list, even an empty one, replaces the default origin of the site.
  if (allowedOrigins) return *allowedOrigins;
  const std::string origin = originOf(site());
  if (origin.empty()) return {};
  return {origin};
}

Settings loadSettings(const std::string& filePath) {
  Settings settings;
  std::optional<std::string> content;
  try {
    content = readTextFile(filePath);
  } catch (const std::exception& e) {
    logger().error(std::string("Failed to read settings, using defaults: ") + e.what());
    return settings;
  }
  // No content means the file does not exist.
  if (!content) return settings;
  try {
    const json::value parsed = parseJson(*content);
    if (!parsed.is_object()) throw std::runtime_error("settings must be a JSON object");
    const auto& object = parsed.get_object();
    readString(object, "tlsCertificateChain", settings.tlsCertificateChain);
    readString(object, "tlsPrivateKey", settings.tlsPrivateKey);
    readString(object, "siteUrl", settings.siteUrl);
    readString(object, "helpSiteUrl", settings.helpSiteUrl);
    readString(object, "updateManifestUrl", settings.updateManifestUrl);
    if (const auto* origins = object.if_contains("allowedOrigins");
        origins && !origins->is_null()) {
      const auto* array = origins->if_array();
      const bool allStrings =
          array && std::all_of(array->begin(), array->end(),
                               [](const json::value& v) { return v.is_string(); });
      if (!allStrings) {
        logger().error("Ignoring setting \"allowedOrigins\": it is not an array of strings");
      } else {
        std::vector<std::string> list;
        // Entries are lower-cased but not otherwise checked or reduced with originOf.
        for (const auto& v : *array) list.push_back(lower(std::string(v.get_string())));
        settings.allowedOrigins = std::move(list);
      }
    }
  } catch (const std::exception& e) {
    logger().error("Failed to parse settings " + filePath + ", using defaults: " + e.what());
    // A fresh Settings is returned, so members read before the failure are discarded too.
    return Settings{};
  }
  return settings;
}

}  // namespace quillon
