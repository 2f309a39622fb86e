#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The user's own autostart folder, which session managers read at login (the XDG autostart
// convention): $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset or relative.
class AutostartFolder {
public:
  static QString path();
  // <folder>/<appId>.desktop
  static QString entryPath(const QString &appId);
  // The entry's bytes; none when there is no readable entry.
  static std::optional<QByteArray> readEntry(const QString &appId);
  // Writes the entry whole (see FileManager::writeDataAtomically), making the folders it needs.
  static bool writeEntry(const QString &appId, const QByteArray &entry);
  // True when no entry is there afterwards.
  static bool removeEntry(const QString &appId);
};

} // namespace platform
