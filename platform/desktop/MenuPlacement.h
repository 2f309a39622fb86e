#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace platform {

// One screen as the desktop reports it: all of it, and the part its panels leave free (on
// Wayland that is often the whole screen).
struct ScreenArea {
  QRect geometry;
  QRect available;
};

// The screen edge of the panel the menu was opened from.
enum class PanelEdge { None, Top, Bottom, Left, Right };

// How a menu opens: chosen once when it opens, kept while its rows come and go.
struct MenuSide {
  PanelEdge panel = PanelEdge::None;
  // Where the menu may go: the screen without the panels it knows of or guessed.
  QRect area;
  QRect screen;
  bool upwards = false;
  bool leftwards = false;
};

// How close to a screen edge a click must be to count as a click in a panel there.
inline constexpr int kPanelZone = 64;

// The screen that holds the anchor's centre, else the nearest one; -1 for no screens.
int screenForAnchor(const std::vector<ScreenArea> &screens, const QRect &anchor);

// The anchor is the click (a 1x1 rectangle) or the icon. The menu opens away from the panel that
// holds the anchor: a panel that reserves its strip shows in `available`; otherwise an anchor within
// kPanelZone of an edge is taken to sit half-way across a panel there.
MenuSide chooseMenuSide(const QRect &anchor, const QSize &size, const ScreenArea &screen);

// The menu's top-left corner: its corner at the anchor, out of the panel, inside the area. A menu
// larger than the area goes over the panel rather than off the screen; larger than the screen, its
// top and left edges stay on it.
QPoint menuTopLeft(const QRect &anchor, const QSize &size, const MenuSide &side);

} // namespace platform
