#pragma once

#include <QString>

namespace platform {

class FileManager {
public:
  static QString homeDirectory();
  // The platform's folder for applications' own data: ~/.local/share (XDG data home) on Linux,
  // ~/Library/Application Support on macOS.
  static QString applicationSupportDirectory();
  // Creates the last folder of the path, readable, writable and searchable by the user alone,
  // when nothing at all exists there. True when a folder stands there afterwards.
  static bool createDirectoryIfNothingExists(const QString &path);
  static bool fileExistsAtPath(const QString &path, bool *isDirectory = nullptr);
};

} // namespace platform
