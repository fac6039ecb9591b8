#pragma once

#include <cstdlib>
#include <memory>

namespace quillon::platform {

// XCB hands out replies, events, errors and key code lists allocated with malloc; the
// caller frees them.
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbOwned = std::unique_ptr<T, MallocFree>;

}  // namespace quillon::platform
