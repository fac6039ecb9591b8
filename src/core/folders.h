#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillon {

// Paths travel as UTF-8 text between the parts of the program; these convert at the
// file-system edge so that non-ASCII folder names work on every platform.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The user's documents folder, resolved the way Qt's QStandardPaths resolves
// DocumentsLocation (XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents on Linux;
// the Documents known folder on Windows). Kept free of Qt so that the logger can be used by
// threads and backends that do not link Qt.
std::string documentsFolder();

}  // namespace quillon
