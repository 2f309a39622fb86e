/*
 * Feeds made-up session environments to platform::desktopSessionFor and compares the whole
 * decision: kind of session, desktop, menu window mode and the placers to try. The rows are
 * grouped by how the app is connected: on X11, as a Wayland client, under Xwayland, and with no
 * desktop at all. Two further tests cover the one-line description of a session and
 * platform::platformToPrefer, which names the Qt platform to ask for or leaves the choice open.
 * Nothing here reads the real environment, so the results are the same on each desktop.
 */
#include "platform/desktop/DesktopSession.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using platform::MenuWindowMode;
using platform::PlacerKind;
using platform::SessionDesktop;

struct SessionCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char *name;
  platform::SessionEnvironment env;
  // Not the opposite of x11: the offscreen row expects both to be false.
  bool wayland;
  bool x11;
  SessionDesktop desktop;
  MenuWindowMode mode;
  // Compared as a vector, so the order counts. The unnamed Wayland desktop expects GnomeShell,
  // KWin, Sway in that order, and the X11 rows expect none.
  std::vector<PlacerKind> placers;
};

// gtest finds this through the argument's namespace and prints the row's name instead of the bytes
// of the struct.
void PrintTo(const SessionCase &c, std::ostream *os) { *os << c.name; }

// The parameters are not in the order of the struct: swaySock comes last here so that it can be
// left out, but is the fourth field, before the platform name. Keep the two orders in mind when
// adding a field, as all are strings and a swap would still compile.
platform::SessionEnvironment env(const char *type, const char *waylandDisplay, const char *desktop,
                                 const char *platform, const char *swaySock = "") {
  return {QString::fromLatin1(type), QString::fromLatin1(waylandDisplay), QString::fromLatin1(desktop),
          QString::fromLatin1(swaySock), QString::fromLatin1(platform)};
}

// Holds no state. Its rows register under "Cases/Session", so the plain tests named Session
// further down form a suite of their own and may use another fixture class.
class Session : public testing::TestWithParam<SessionCase> {};

TEST_P(Session, PicksTheMenuWindowAndThePlacersFromTheEnvironment) {
  const SessionCase &c = GetParam();
  const platform::DesktopSession s = platform::desktopSessionFor(c.env);
  EXPECT_EQ(s.wayland, c.wayland);
  EXPECT_EQ(s.isX11(), c.x11);
  EXPECT_EQ(s.desktop, c.desktop);
  EXPECT_EQ(s.menuWindowMode, c.mode);
  EXPECT_EQ(s.placers, c.placers);
  // Derived from the row instead of listed in it. The prefix also takes in "wayland-egl", while an
  // app on xcb in a Wayland session has wayland true and waylandClient false.
  EXPECT_EQ(s.waylandClient, c.env.platformName.startsWith(QLatin1String("wayland")));
}

constexpr auto Popup = MenuWindowMode::Popup;
constexpr auto Managed = MenuWindowMode::Managed;

// The rows pin down which hint wins. A wayland plugin means a Wayland session even if the type
// says x11. With xcb, the type x11 beats a stray wayland-0, but with an empty type a Wayland
// display is enough, as in the "wayland-rig" row. With offscreen the session counts as neither,
// and the menu is a pop-up although the type says wayland. The desktop is still read then: that
// row expects Gnome.
INSTANTIATE_TEST_SUITE_P(
    Cases, Session,
    testing::Values(
        // X11 sessions: the pop-up and its grabs, no placer.
        SessionCase{"xfce_x11", env("x11", "", "XFCE", "xcb"), false, true, SessionDesktop::Xfce, Popup, {}},
        SessionCase{"kde_x11", env("x11", "", "KDE", "xcb"), false, true, SessionDesktop::Kde, Popup, {}},
        SessionCase{"xvfb_and_trayer", env("", "", "", "xcb"), false, true, SessionDesktop::Other, Popup, {}},
        SessionCase{"x11_says_so_over_a_stray_wayland_display",
                    env("x11", "wayland-0", "KDE", "xcb"),
                    false,
                    true,
                    SessionDesktop::Kde,
                    Popup,
                    {}},
        // Wayland sessions, the app as a Wayland client.
        SessionCase{"gnome_wayland",
                    env("wayland", "wayland-0", "ubuntu:GNOME", "wayland"),
                    true,
                    false,
                    SessionDesktop::Gnome,
                    Managed,
                    {PlacerKind::GnomeShell}},
        SessionCase{"kde_wayland",
                    env("wayland", "wayland-0", "KDE", "wayland"),
                    true,
                    false,
                    SessionDesktop::Kde,
                    Managed,
                    {PlacerKind::KWin}},
        SessionCase{"kde_wayland_egl_plugin",
                    env("wayland", "wayland-0", "KDE", "wayland-egl"),
                    true,
                    false,
                    SessionDesktop::Kde,
                    Managed,
                    {PlacerKind::KWin}},
        SessionCase{"sway_from_a_console",
                    env("tty", "wayland-1", "", "wayland", "/run/sway.sock"),
                    true,
                    false,
                    SessionDesktop::Sway,
                    Managed,
                    {PlacerKind::Sway}},
        SessionCase{"wayland_client_whatever_the_session_says",
                    env("x11", "wayland-1", "sway", "wayland"),
                    true,
                    false,
                    SessionDesktop::Sway,
                    Managed,
                    {PlacerKind::Sway}},
        // Wayland sessions, the app under Xwayland: the same managed window, the same placers.
        SessionCase{"gnome_xwayland",
                    env("wayland", "wayland-0", "GNOME", "xcb"),
                    true,
                    false,
                    SessionDesktop::Gnome,
                    Managed,
                    {PlacerKind::GnomeShell}},
        SessionCase{"kde_xwayland",
                    env("wayland", "wayland-0", "KDE", "xcb"),
                    true,
                    false,
                    SessionDesktop::Kde,
                    Managed,
                    {PlacerKind::KWin}},
        SessionCase{"sway_xwayland_no_session_type",
                    env("", "wayland-1", "", "xcb", "/run/sway.sock"),
                    true,
                    false,
                    SessionDesktop::Sway,
                    Managed,
                    {PlacerKind::Sway}},
        SessionCase{"unnamed_wayland_desktop_tries_every_placer",
                    env("", "wayland-rig", "", "xcb"),
                    true,
                    false,
                    SessionDesktop::Other,
                    Managed,
                    {PlacerKind::GnomeShell, PlacerKind::KWin, PlacerKind::Sway}},
        SessionCase{"xfce_wayland_has_no_placer",
                    env("wayland", "wayland-0", "XFCE", "wayland"),
                    true,
                    false,
                    SessionDesktop::Xfce,
                    Managed,
                    {}},
        // No desktop at all (tests, VNC): the pop-up, whatever the environment says.
        SessionCase{"offscreen_in_a_wayland_session",
                    env("wayland", "wayland-0", "GNOME", "offscreen"),
                    false,
                    false,
                    SessionDesktop::Gnome,
                    Popup,
                    {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Session, DescribesItselfInOneLine) {
  // The same xcb plugin is worded in two ways: in a Wayland session the app is "an X11 client of
  // Xwayland", in an X11 session simply "an X11 client".
  EXPECT_EQ(platform::desktopSessionFor(env("wayland", "wayland-0", "KDE", "xcb")).description(),
            QStringLiteral("Wayland session, desktop KDE, the app an X11 client of Xwayland, menu window managed"));
  EXPECT_EQ(platform::desktopSessionFor(env("x11", "", "XFCE", "xcb")).description(),
            QStringLiteral("X11 session, desktop Xfce, the app an X11 client, menu window pop-up"));
}

} // namespace

// xcb is asked for when four things hold together: no platform chosen yet, a Wayland session, an X
// display to connect to, and GNOME as the desktop. The rows that expect an empty string each break
// at least one of them.
TEST(Session, AsksForXwaylandOnlyInGnomesWaylandSessionAndNeverOverTheUsersChoice) {
  struct Case {
    const char *name;
    // Filled by position: the platform already chosen, the session type, the Wayland display, the
    // X display, the desktop.
    platform::PlatformEnvironment env;
    // Empty means that no platform is preferred and the choice stays as it was.
    const char *platform;
  };
  // The third row has no session type, so the Wayland display alone must do. "ubuntu:GNOME" shows
  // that GNOME is found inside a list separated by colons.
  const Case cases[] = {
      {"GNOME on Wayland", {"", "wayland", "wayland-0", ":0", "GNOME"}, "xcb"},
      {"Ubuntu's GNOME on Wayland", {"", "wayland", "wayland-0", ":0", "ubuntu:GNOME"}, "xcb"},
      {"GNOME, no session type, a Wayland display", {"", "", "wayland-0", ":0", "GNOME"}, "xcb"},
      {"the user's own choice", {"wayland", "wayland", "wayland-0", ":0", "GNOME"}, ""},
      {"no Xwayland", {"", "wayland", "wayland-0", "", "GNOME"}, ""},
      {"GNOME on X11", {"", "x11", "", ":0", "GNOME"}, ""},
      {"KDE on Wayland", {"", "wayland", "wayland-0", ":0", "KDE"}, ""},
      {"sway", {"", "wayland", "wayland-1", ":0", "sway"}, ""},
      {"an unnamed desktop", {"", "wayland", "wayland-0", ":0", ""}, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::platformToPrefer(c.env), QLatin1String(c.platform)) << c.name;
}
