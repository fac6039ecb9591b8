#include "core/thread_name.h"

#ifdef _WIN32
#include <windows.h>
#include <string>
#else
#include <pthread.h>
#include <string.h>
#endif

namespace quillon {

void setCurrentThreadName(const char* name) {
#ifdef _WIN32
  std::wstring wide;
  for (const char* p = name; *p; ++p) wide += static_cast<wchar_t>(*p);
  SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
  char shortName[16] = {};
  strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
#endif
}

}  // namespace quillon
