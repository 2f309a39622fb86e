/*
 * Finds the user's folders through Qt and tests or makes a folder with direct system calls.
 */
#include "platform/FileManager.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

namespace platform {

QString FileManager::homeDirectory() { return QDir::homePath(); }

QString FileManager::applicationSupportDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool FileManager::fileExistsAtPath(const QString &path, bool *isDirectory) {
  struct stat st {};
  // lstat looks at a link itself: one whose target is gone still exists, and one that leads to a
  // folder is not a directory. On failure isDirectory is left untouched.
  if (lstat(QFile::encodeName(path).constData(), &st) != 0)
    return false;
  if (isDirectory)
    *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::createDirectoryIfNothingExists(const QString &path) {
  bool isDirectory = false;
  if (fileExistsAtPath(path, &isDirectory))
    return isDirectory;
  // Only this last folder: a missing parent means no folder.
  return mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace platform
