#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The app's entry in the user's autostart folder: the desktop starts it at login while the entry is
// there and switched on.
inline constexpr char kAutostartAppId[] = "com.lumitack.Remote";

// Whether an entry (its bytes; none when there is no entry) starts the app at login: it has a
// [Desktop Entry] group that neither says Hidden=true nor X-GNOME-Autostart-enabled=false.
bool isAutostartEntryEnabled(const std::optional<QByteArray> &entry);

// The entry that starts the executable at `executablePath`, with TryExec so that a login after the
// app is removed skips it. A path with characters that a desktop entry would need quoted for falls
// back to the command name, found on PATH.
QByteArray autostartEntryFor(const QString &executablePath);
