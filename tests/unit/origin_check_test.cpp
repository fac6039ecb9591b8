#include <gmock/gmock.h>

#include "server/origin_check.h"

namespace quillon {
namespace {

TEST(OriginCheckTest, Table) {
  const std::vector<std::string> allowed = {"https://quillon.app", "http://phone.local:8080/"};
  struct Case {
    std::optional<std::string> origin;
    std::string host;
    bool secure;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, "127.0.0.1:1357", false, true},  // a native client or a phone app
      {"http://192.168.1.5:1357", "192.168.1.5:1357", false, true},  // the page this server served
      {"https://localhost:1358", "localhost:1358", true, true},
      {"HTTPS://LocalHost:1358", "localhost:1358", true, true},
      {"http://localhost", "localhost", false, true},  // default ports on both sides
      {"https://localhost", "localhost:443", true, true},
      {"http://[::1]:1357", "[::1]:1357", false, true},
      {"https://quillon.app", "127.0.0.1:1357", false, true},  // configured
      {"http://phone.local:8080", "127.0.0.1:1357", false, true},
      {"https://evil.example", "127.0.0.1:1357", false, false},   // any other web page
      {"http://localhost:8000", "localhost:1357", false, false},  // another local server
      {"http://127.0.0.1:1357", "localhost:1357", false, false},
      {"null", "127.0.0.1:1357", false, false},  // sandboxed or file pages
      {"https://quillon.app.evil.example", "127.0.0.1:1357", false, false},
      {"http://localhost:1357", "", false, false},
      {"http://localhost:99999", "localhost:99999", false, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> origin;
    // The view points into the case's own string, which outlives the call.
    if (c.origin) origin = *c.origin;
    EXPECT_EQ(isWebSocketOriginAllowed(origin, c.host, c.secure, allowed), c.expected)
        << c.origin.value_or("(none)") << " with Host " << c.host;
  }
}

}  // namespace
}  // namespace quillon
