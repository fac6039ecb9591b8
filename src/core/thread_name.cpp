/*
 * Names the calling thread through the platform's own call.
 */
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
  // SetThreadDescription exists from Windows 10 1607 on; looked up so older systems still run.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription == nullptr) return;
  std::wstring wide;
  // Each byte becomes one wide character, with no UTF-8 decoding.
  for (const char* p = name; *p; ++p) wide += static_cast<wchar_t>(*p);
  setDescription(GetCurrentThread(), wide.c_str());
#else
  // Linux keeps at most 16 bytes including the terminator, and pthread_setname_np fails on longer
  // names, so the copy is cut to 15 characters.
  char shortName[16] = {};
  strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
#endif
}

}  // namespace quillon
