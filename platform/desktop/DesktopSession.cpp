/*
 * Works out from environment variables and the Qt platform name which desktop runs, whether the
 * session is Wayland, and how the menu window gets its place. platformToPrefer works on variables
 * alone and can suggest a Qt platform. desktopSessionFor uses the name of the platform in use to
 * fill a DesktopSession, whose placers list then drives makeWindowPlacer. The decisions take their
 * environment as an argument, and only the current() functions read the real one.
 */
#include "platform/desktop/DesktopSession.h"

#include "platform/desktop/WindowPlacer.h"

#include <QGuiApplication>

namespace platform {
namespace {

// The first known name in the list wins, whatever its case: "ubuntu:GNOME" skips "ubuntu" and
// gives Gnome.
SessionDesktop desktopNamed(const SessionEnvironment &env) {
  // "ubuntu:GNOME", "GNOME-Classic:GNOME", "KDE", "sway", "XFCE": any entry of the list names it.
  for (const QString &entry : env.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    const QString name = entry.trimmed().toLower();
    if (name == QLatin1String("gnome"))
      return SessionDesktop::Gnome;
    if (name == QLatin1String("kde"))
      return SessionDesktop::Kde;
    if (name == QLatin1String("sway"))
      return SessionDesktop::Sway;
    if (name == QLatin1String("xfce"))
      return SessionDesktop::Xfce;
  }
  // Sway's socket counts only when the list named no known desktop.
  if (!env.swaySock.isEmpty())
    return SessionDesktop::Sway;
  return SessionDesktop::Other;
}

QString desktopName(SessionDesktop d) {
  switch (d) {
  case SessionDesktop::Gnome:
    return QStringLiteral("GNOME");
  case SessionDesktop::Kde:
    return QStringLiteral("KDE");
  case SessionDesktop::Sway:
    return QStringLiteral("sway");
  case SessionDesktop::Xfce:
    return QStringLiteral("Xfce");
  case SessionDesktop::Other:
    break;
  }
  return QStringLiteral("unknown");
}

} // namespace

// Call this once the QGuiApplication exists, because platformName() reports the platform plugin
// that it loaded.
SessionEnvironment SessionEnvironment::current() {
  SessionEnvironment env;
  env.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
  env.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  env.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  env.swaySock = qEnvironmentVariable("SWAYSOCK");
  env.platformName = QGuiApplication::platformName();
  return env;
}

// Reads variables only, so it also works before the Qt application exists, while the platform can
// still be chosen.
PlatformEnvironment PlatformEnvironment::current() {
  PlatformEnvironment env;
  env.qpaPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
  env.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
  env.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  env.display = qEnvironmentVariable("DISPLAY");
  env.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  return env;
}

// Gives "xcb" for GNOME on Wayland and an empty string for no preference. A session type "wayland"
// with DISPLAY ":0" and desktop "ubuntu:GNOME" gives "xcb"; the same with "KDE" gives nothing.
QString platformToPrefer(const PlatformEnvironment &env) {
  // A platform already set in the environment is left alone, and without an X display xcb could
  // not connect.
  if (!env.qpaPlatform.isEmpty() || env.display.isEmpty())
    return {};
  const QString type = env.sessionType.toLower();
  const bool wayland = type == QLatin1String("wayland") || (type.isEmpty() && !env.waylandDisplay.isEmpty());
  // Only the desktop list is filled in, so the fallback to Sway's socket plays no part here.
  SessionEnvironment named;
  named.currentDesktop = env.currentDesktop;
  if (wayland && desktopNamed(named) == SessionDesktop::Gnome)
    return QStringLiteral("xcb");
  return {};
}

// The platform plugin comes first and the session type second: a Wayland client proves a Wayland
// session, while an X11 client may be running under Xwayland. With xcb, type "tty" and
// WAYLAND_DISPLAY "wayland-1", the session is Wayland and the menu window Managed.
DesktopSession desktopSessionFor(const SessionEnvironment &env) {
  DesktopSession s;
  s.desktop = desktopNamed(env);
  s.waylandClient = env.platformName.startsWith(QLatin1String("wayland"));
  s.x11Client = env.platformName == QLatin1String("xcb");
  if (s.waylandClient) {
    s.wayland = true;
  } else if (s.x11Client) {
    const QString type = env.sessionType.toLower();
    // A session started from a console says "tty" (sway) or nothing (a nested compositor): then
    // a Wayland display beside the X one means Xwayland.
    if (type == QLatin1String("wayland"))
      s.wayland = true;
    else if (type == QLatin1String("x11"))
      s.wayland = false;
    else
      s.wayland = !env.waylandDisplay.isEmpty();
  }
  // Other platforms (offscreen, vnc) have no desktop: the plain pop-up, placed by us.
  s.menuWindowMode = s.wayland ? MenuWindowMode::Managed : MenuWindowMode::Popup;
  // Placers are chosen only for Wayland, where a client cannot set its own window's position; the
  // pop-up needs none.
  if (s.wayland) {
    switch (s.desktop) {
    case SessionDesktop::Gnome:
      s.placers = {PlacerKind::GnomeShell};
      break;
    case SessionDesktop::Kde:
      s.placers = {PlacerKind::KWin};
      break;
    case SessionDesktop::Sway:
      s.placers = {PlacerKind::Sway};
      break;
    // No placer is listed for Xfce, so makeWindowPlacer returns null for it.
    case SessionDesktop::Xfce:
      break;
    case SessionDesktop::Other:
      // Unnamed: each placer answers only where its own desktop runs.
      s.placers = {PlacerKind::GnomeShell, PlacerKind::KWin, PlacerKind::Sway};
      break;
    }
  }
  return s;
}

DesktopSession DesktopSession::current() { return desktopSessionFor(SessionEnvironment::current()); }

QString DesktopSession::description() const {
  const QString client = waylandClient ? QStringLiteral("a Wayland client")
                         : x11Client
                             ? (wayland ? QStringLiteral("an X11 client of Xwayland") : QStringLiteral("an X11 client"))
                             : QStringLiteral("without a desktop");
  return QStringLiteral("%1 session, desktop %2, the app %3, menu window %4")
      .arg(wayland     ? QStringLiteral("Wayland")
           : x11Client ? QStringLiteral("X11")
                       : QStringLiteral("no"),
           desktopName(desktop), client,
           menuWindowMode == MenuWindowMode::Managed ? QStringLiteral("managed") : QStringLiteral("pop-up"));
}

// Tries the kinds in list order and keeps the first placer that its maker returns. The result is
// null when the list is empty or no maker gives one, so the caller must check it.
std::unique_ptr<WindowPlacer> makeWindowPlacer(const DesktopSession &session) {
  for (const PlacerKind kind : session.placers) {
    std::unique_ptr<WindowPlacer> placer;
    switch (kind) {
    case PlacerKind::GnomeShell:
      placer = makeGnomeShellPlacer();
      break;
    case PlacerKind::KWin:
      placer = makeKWinPlacer();
      break;
    case PlacerKind::Sway:
      placer = makeSwayPlacer();
      break;
    }
    if (placer)
      return placer;
  }
  return nullptr;
}

} // namespace platform
