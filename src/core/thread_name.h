#pragma once

namespace quillon {

// Names the calling thread for debuggers, `top -H` and the benchmarks (at most 15 characters
// are kept on Linux).
void setCurrentThreadName(const char* name);

}  // namespace quillon
