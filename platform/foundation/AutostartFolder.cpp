/*
 * Keeps one desktop entry per application id in the user's autostart folder. Reading, writing and
 * removing all go through entryPath, which asks path() afresh on each call, so a changed
 * environment takes effect at once.
 */
#include "platform/foundation/AutostartFolder.h"

#include "platform/foundation/FileManager.h"

#include <QDir>
#include <QFile>

namespace platform {

namespace {
// An autostart entry is a few lines; anything much larger is not ours.
constexpr qint64 kMaxEntrySize = 64 * 1024;
} // namespace

QString AutostartFolder::path() {
  const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
                           ? configHome
                           : QDir(FileManager::homeDirectory()).filePath(QStringLiteral(".config"));
  return QDir(base).filePath(QStringLiteral("autostart"));
}

QString AutostartFolder::entryPath(const QString &appId) {
  return QDir(path()).filePath(appId + QStringLiteral(".desktop"));
}

std::optional<QByteArray> AutostartFolder::readEntry(const QString &appId) {
  return FileManager::contentsAtPath(entryPath(appId), kMaxEntrySize);
}

bool AutostartFolder::writeEntry(const QString &appId, const QByteArray &entry) {
  // The folder must exist first, as the atomic write opens it and makes its temporary file there.
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(path()))
    return false;
  return FileManager::writeDataAtomically(entry, entryPath(appId));
}

bool AutostartFolder::removeEntry(const QString &appId) {
  const QString entry = entryPath(appId);
  // QFile::remove fails on a missing file, which here counts as success. A dangling link counts as
  // present, so it is removed too.
  if (!FileManager::fileExistsAtPath(entry))
    return true;
  return QFile::remove(entry);
}

} // namespace platform
