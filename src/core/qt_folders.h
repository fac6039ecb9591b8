#pragma once

#include <string>

namespace quillon {

// The program's folders, from Qt's standard locations (so HOME, XDG_CONFIG_HOME and
// XDG_CACHE_HOME move them on Linux). The application name must be set first.
std::string appCacheFolder();   // ~/.cache/quillon, %LOCALAPPDATA%\quillon\cache
std::string appConfigFolder();  // ~/.config/quillon, %APPDATA%\quillon
std::string qtDocumentsFolder();

}  // namespace quillon
