/*
 * Looks up the program's cache, configuration and documents folders in Qt's writable standard
 * locations, converted to std::string.
 */
#include "core/qt_folders.h"

#include <QStandardPaths>

namespace quillon {

std::string appCacheFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
}

std::string appConfigFolder() {
#ifdef _WIN32
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
#else
  // Outside Windows the generic configuration folder is used, and the program's own subfolder is
  // appended by hand.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/quillon";
#endif
}

std::string qtDocumentsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

}  // namespace quillon
