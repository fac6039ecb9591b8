/*
 * Reads and writes whole files in binary mode; writing truncates, and write failures go unreported
 * to the caller.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>

namespace quillon::test {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace quillon::test
