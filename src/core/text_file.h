#pragma once

#include <optional>
#include <string>

namespace quillon {

// Reads a whole file as bytes; nothing when it does not exist. Throws on other failures.
std::optional<std::string> readTextFile(const std::string& path);
// Writes the file through a temporary sibling that replaces it, so readers never see half
// of it. `ownerOnly` gives the file owner-only permissions (0600) before any byte is written.
void writeFileReplacing(const std::string& path, const std::string& content,
                        bool ownerOnly = false);

}  // namespace quillon
