#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillon {

// settings.json: a JSON object whose members are all optional.
struct Settings {
  static constexpr const char* fileName = "settings.json";
  static constexpr const char* defaultSiteUrl = "https://quillon.app/";
  static constexpr const char* defaultHelpSiteUrl = "https://quillon.app/help/";
  static constexpr const char* defaultUpdateManifestUrl = "https://quillon.app/version.json";

  std::optional<std::string> tlsCertificateChain;
  std::optional<std::string> tlsPrivateKey;
  std::optional<std::string> siteUrl;
  std::optional<std::string> helpSiteUrl;
  std::optional<std::string> updateManifestUrl;
  std::optional<std::vector<std::string>> allowedOrigins;

  std::string site() const { return siteUrl.value_or(defaultSiteUrl); }
  std::string helpSite() const { return helpSiteUrl.value_or(defaultHelpSiteUrl); }
  std::string updateManifest() const {
    return updateManifestUrl.value_or(defaultUpdateManifestUrl);
  }
  // Origins that may open the WebSocket besides the server's own pages; by default the
  // origin of the site.
  std::vector<std::string> webSocketOrigins() const;
};

// Reads the settings file. A missing file gives the defaults; a file that cannot be parsed,
// or a member of the wrong type, is reported in the log and replaced by the defaults. The
// file is never written.
Settings loadSettings(const std::string& filePath);

// "scheme://host[:port]" of an absolute URL, lower-cased, without path; empty when the text
// is not such a URL.
std::string originOf(const std::string& url);

}  // namespace quillon
