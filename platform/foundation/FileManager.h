#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

class FileManager {
public:
  static QString homeDirectory();
  // The platform's folder for applications' own data: ~/.local/share (XDG data home) on Linux,
  // ~/Library/Application Support on macOS.
  static QString applicationSupportDirectory();
  // Creates the last folder of the path, readable, writable and searchable by the user alone,
  // when nothing at all exists there (a dangling symbolic link counts as something). A missing
  // parent is not created. True when a folder stands there afterwards.
  static bool createDirectoryIfNothingExists(const QString &path);
  // Does not follow a symbolic link at the path itself.
  static bool fileExistsAtPath(const QString &path, bool *isDirectory = nullptr);

  // The whole content of a regular file of at most `maxSize` bytes; none when the path is
  // missing, unreadable, not a regular file (a folder, a pipe, a device) or larger.
  static std::optional<QByteArray> contentsAtPath(const QString &path, qint64 maxSize);
  // Replaces the file at `path` in one step, so that a reader finds the old content or the new,
  // never a part: a temporary file in the same folder, readable and writable by the user alone
  // from its creation, is written whole and flushed to disk, renamed over `path` (a symbolic link
  // there is replaced, not followed), then the folder is flushed. When it fails, the old file is
  // as it was and no temporary file is left behind.
  static bool writeDataAtomically(const QByteArray &data, const QString &path);
  // Removes what interrupted atomic writes of this path left behind (they may hold old contents).
  static void removeStaleTemporaryFiles(const QString &path);
};

} // namespace platform
