#pragma once

#include <string>

namespace quillon {

// The TLS listener's identity, both parts in PEM form.
struct Certificate {
  std::string privateKey;
  std::string certificateChain;
};

}  // namespace quillon
