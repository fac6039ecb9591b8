#pragma once

#include <string>

namespace quillon::test {

// Gives this test process a fresh, empty HOME with the XDG folders inside it, so that logs,
// settings, the store and the cache of one test never meet another's. Returns the folder.
std::string useFreshHome();
// The folder given by useFreshHome().
const std::string& testHome();

}  // namespace quillon::test
