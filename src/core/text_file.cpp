/*
 * Reads and writes whole files as raw bytes at UTF-8 paths. readTextFile tells a missing file
 * apart from other failures; writeFileReplacing writes to "<path>.tmp" and renames that over the
 * target.
 */
#include "core/text_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/folders.h"

namespace quillon {

namespace fs = std::filesystem;

std::optional<std::string> readTextFile(const std::string& path) {
  const fs::path p = pathFromUtf8(path);
  std::error_code ec;
  // Only a clean "does not exist" yields nothing; an error while checking is thrown.
  if (!fs::exists(p, ec)) {
    if (ec) throw std::system_error(ec, "cannot check " + path);
    return std::nullopt;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  return buffer.str();
}

void writeFileReplacing(const std::string& path, const std::string& content, bool ownerOnly) {
  const fs::path target = pathFromUtf8(path);
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create " + path);
    // Permissions are narrowed after the file is created but before any content is written to it.
    if (ownerOnly) {
      fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace);
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
  }
  // Reached only after the stream has been closed at the end of the block above, so its content is
  // flushed before the rename.
  fs::rename(temp, target);
}

}  // namespace quillon
