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
  // as it was, no temporary file is left behind and `failure` (when given) tells which step failed
  // and why, in one short English phrase.
  //
  // Writers in other processes are safe from one another. Each holds a lock on its temporary file
  // from its creation to the rename, so that clean-up never takes it. Writers of one folder also
  // take turns under a lock on the folder, held from before the temporary file is made until the
  // folder is flushed: files are replaced in the order their writers took that lock, so a save
  // completed (renamed) is never replaced by one that began before it, and a slow writer delays a
  // newer one rather than landing after it. Where the file system cannot lock a folder (NFS), the
  // renames alone decide: the last whole rename wins. A writer waits at most two seconds for
  // its turn.
  static bool writeDataAtomically(const QByteArray &data, const QString &path, QString *failure = nullptr);
  // Removes what interrupted atomic writes of this path left behind (they may hold old contents).
  // A temporary file whose writer is still at work (it holds its lock) is left alone; this never
  // waits.
  static void removeStaleTemporaryFiles(const QString &path);
};

} // namespace platform
