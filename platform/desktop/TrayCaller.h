#pragma once

#include "platform/desktop/TrayClick.h"

#include <QString>

#include <functional>

class QDBusConnection;

namespace platform {

// Which tray host called the icon, told by the name of the calling process, and what its
// coordinates mean. GNOME's AppIndicator extension, Plasma and Xfce pass the click's screen position;
// waybar passes the position inside the icon.
struct TrayCaller {
  TrayClick::Place place = TrayClick::Place::Unknown;
  // As in TrayClick::host: "gnome-appindicator", "plasma", "xfce", "waybar" or "sni".
  QString host;
};

// `processName` is the caller's /proc/<pid>/comm ("" when unknown). A host not recognised gets its
// (x, y) taken as a screen position, except 0,0: what hosts send when they have no position.
TrayCaller trayCallerFor(const QString &processName, int x, int y);

// How many volume keys a Scroll(delta, orientation) call asks for: positive louder, negative
// quieter. GTK hosts (GNOME's extension, waybar, Xfce) send one unit per wheel notch, positive
// downwards; Plasma and the rest send Qt's 120 per notch, positive upwards, and `carry` keeps what
// is left of a notch for the next call. Horizontal scrolls ask for nothing.
long long volumeStepsForScroll(const QString &host, long long delta, const QString &orientation, long long &carry);

// The name of the process behind a bus connection ("" when the bus or /proc do not say).
using ProcessNameOfSender = std::function<QString(const QString &sender)>;
ProcessNameOfSender processNameOnBus(const QDBusConnection &bus);

} // namespace platform
