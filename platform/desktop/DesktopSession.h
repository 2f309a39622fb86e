#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace platform {

class WindowPlacer;

// What the session's environment says, as read at the time.
struct SessionEnvironment {
  QString sessionType;    // XDG_SESSION_TYPE
  QString waylandDisplay; // WAYLAND_DISPLAY
  QString currentDesktop; // XDG_CURRENT_DESKTOP, a colon-separated list
  QString swaySock;       // SWAYSOCK
  QString platformName;   // Qt's platform plugin: "xcb", "wayland", "offscreen"...
  static SessionEnvironment current();
};

enum class SessionDesktop { Other, Gnome, Kde, Sway, Xfce };

// How the menu's window is made.
enum class MenuWindowMode {
  // Qt::Popup: an override-redirect X11 window whose pointer and keyboard grabs close it on a click
  // outside. Right where the X server is the whole desktop.
  Popup,
  // A frameless window the compositor manages: it can move it, focus it and tell us when the
  // focus leaves. A Wayland compositor sees neither X11 grabs nor override-redirect windows.
  Managed,
};

enum class PlacerKind { GnomeShell, KWin, Sway };

struct DesktopSession {
  // The desktop runs on a Wayland compositor (the app may be an X11 client of its Xwayland).
  bool wayland = false;
  // The app's windows are Wayland surfaces, which cannot place themselves.
  bool waylandClient = false;
  // The app's windows are X11 windows, on an X server or on Xwayland.
  bool x11Client = false;
  SessionDesktop desktop = SessionDesktop::Other;
  MenuWindowMode menuWindowMode = MenuWindowMode::Popup;
  // The placers to try for the menu window, in order; the first one that is available is used.
  std::vector<PlacerKind> placers;

  // A pure X11 session: the X server knows where the pointer is.
  bool isX11() const { return x11Client && !wayland; }
  // One line for the log.
  QString description() const;

  static DesktopSession current();
};

DesktopSession desktopSessionFor(const SessionEnvironment &env);

// What decides Qt's platform plugin, read before Qt starts.
struct PlatformEnvironment {
  QString qpaPlatform;    // QT_QPA_PLATFORM: the user's own choice, kept
  QString sessionType;    // XDG_SESSION_TYPE
  QString waylandDisplay; // WAYLAND_DISPLAY
  QString display;        // DISPLAY: Xwayland's, in a Wayland session
  QString currentDesktop; // XDG_CURRENT_DESKTOP
  static PlatformEnvironment current();
};

// The platform plugin the app asks Qt for, or "" to leave the choice to Qt. In GNOME's Wayland
// session the app is an X11 client of Xwayland: AppIndicator's double click tells where it was,
// and an X11 window can go there by itself, a Wayland one cannot (only our own extension can put
// it there). Elsewhere both work as well, and Qt's choice stands.
QString platformToPrefer(const PlatformEnvironment &env);

// The first of the session's placers that can reach its desktop; none if none can.
std::unique_ptr<WindowPlacer> makeWindowPlacer(const DesktopSession &session);

} // namespace platform
