/*
 * Finds the user's documents folder as UTF-8 text. On Windows it uses the Documents known folder.
 * Elsewhere it uses XDG_DOCUMENTS_DIR from user-dirs.dirs and falls back to $HOME/Documents.
 */
#include "core/folders.h"

#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>
#endif

namespace quillon {

#ifdef _WIN32

std::string documentsFolder() {
  PWSTR wide = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &wide))) {
    result = pathToUtf8(std::filesystem::path(wide));
  }
  // The buffer is freed whether or not the call succeeded; after a failure the result stays empty.
  CoTaskMemFree(wide);
  return result;
}

#else

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs; empty when absent.
std::string xdgDocumentsDir(const std::string& home) {
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // Only lines that start with the key count, and the first such line decides the result.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // For example, "$HOME/Docs" with home "/home/u" becomes "/home/u/Docs".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // A documents folder equal to home means "not configured" to Qt as well.
    if (value.empty() || value == home || value.front() != '/') return {};
    return value;
  }
  return {};
}

}  // namespace

std::string documentsFolder() {
  std::string home = env("HOME");
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string configured = xdgDocumentsDir(home);
  if (!configured.empty()) return configured;
  return home + "/Documents";
}

#endif

}  // namespace quillon
