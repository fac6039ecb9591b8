/*
 * Creates a unique folder under the system temporary directory with mkdtemp, points HOME and the
 * XDG config, cache and data variables inside it, and remembers the path in a function-local
 * static that testHome returns.
 */
#include "support/test_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quillon::test {

namespace {
std::string& homeSlot() {
  static std::string home;
  return home;
}
}  // namespace

std::string useFreshHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a test home");
  // The last argument 1 overwrites any inherited value.
  setenv("HOME", pattern.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (pattern + "/.cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
  // Removed so no inherited documents folder outside the test home applies.
  unsetenv("XDG_DOCUMENTS_DIR");
  homeSlot() = pattern;
  return pattern;
}

const std::string& testHome() {
  return homeSlot();
}

}  // namespace quillon::test
