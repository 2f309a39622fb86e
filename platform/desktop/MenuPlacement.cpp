#include "platform/desktop/MenuPlacement.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

// Edges past the last pixel, so that sizes add up without off-by-ones.
int rightOf(const QRect &r) { return r.x() + r.width(); }
int bottomOf(const QRect &r) { return r.y() + r.height(); }

// Moves [start, start + length) inside [low, high); the low end wins when it does not fit.
int keepInside(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length)); }

int distanceTo(const QRect &r, const QPoint &p) {
  const int dx = p.x() < r.left() ? r.left() - p.x() : std::max(0, p.x() - (rightOf(r) - 1));
  const int dy = p.y() < r.top() ? r.top() - p.y() : std::max(0, p.y() - (bottomOf(r) - 1));
  return dx + dy;
}

} // namespace

int screenForAnchor(const std::vector<ScreenArea> &screens, const QRect &anchor) {
  const QPoint centre = anchor.center();
  int best = -1;
  int bestDistance = INT_MAX;
  for (size_t i = 0; i < screens.size(); ++i) {
    const int d = distanceTo(screens[i].geometry, centre);
    if (d < bestDistance) {
      best = int(i);
      bestDistance = d;
    }
  }
  return best;
}

MenuSide chooseMenuSide(const QRect &anchor, const QSize &size, const ScreenArea &screen) {
  QRect free = screen.available.intersected(screen.geometry);
  if (free.isEmpty())
    free = screen.geometry;
  const QPoint c = anchor.center();
  MenuSide side;
  QRect area = free;
  if (c.y() < free.top()) {
    side.panel = PanelEdge::Top;
  } else if (c.y() >= bottomOf(free)) {
    side.panel = PanelEdge::Bottom;
  } else if (c.x() < free.left()) {
    side.panel = PanelEdge::Left;
  } else if (c.x() >= rightOf(free)) {
    side.panel = PanelEdge::Right;
  } else {
    // A panel that reserves nothing (most Wayland desktops report the whole screen as free): icons
    // sit half-way across their panel, so the panel is twice as thick as the anchor is far from the
    // edge. Top and bottom first: icons near a corner are at the end of a horizontal panel.
    const int toTop = c.y() - free.top();
    const int toBottom = bottomOf(free) - c.y();
    const int toLeft = c.x() - free.left();
    const int toRight = rightOf(free) - c.x();
    if (std::min(toTop, toBottom) <= kPanelZone) {
      if (toTop <= toBottom) {
        side.panel = PanelEdge::Top;
        area.setTop(std::max(free.top() + 2 * toTop, bottomOf(anchor)));
      } else {
        side.panel = PanelEdge::Bottom;
        area.setBottom(std::min(bottomOf(free) - 2 * toBottom, anchor.top()) - 1);
      }
    } else if (std::min(toLeft, toRight) <= kPanelZone) {
      if (toLeft <= toRight) {
        side.panel = PanelEdge::Left;
        area.setLeft(std::max(free.left() + 2 * toLeft, rightOf(anchor)));
      } else {
        side.panel = PanelEdge::Right;
        area.setRight(std::min(rightOf(free) - 2 * toRight, anchor.left()) - 1);
      }
    }
  }
  side.area = area;
  side.screen = screen.geometry;
  // Along the panel, and both ways for a click away from any panel: the way it fits, else the way
  // with more room (it is then pushed back inside).
  const auto otherWay = [](int fromStart, int length, int areaStart, int areaEnd, int fromEnd) {
    return fromStart + length > areaEnd && fromEnd - areaStart > areaEnd - fromStart;
  };
  switch (side.panel) {
  case PanelEdge::Top:
  case PanelEdge::Bottom:
    side.upwards = side.panel == PanelEdge::Bottom;
    side.leftwards = otherWay(anchor.left(), size.width(), area.left(), rightOf(area), rightOf(anchor));
    break;
  case PanelEdge::Left:
  case PanelEdge::Right:
    side.leftwards = side.panel == PanelEdge::Right;
    side.upwards = otherWay(anchor.top(), size.height(), area.top(), bottomOf(area), bottomOf(anchor));
    break;
  case PanelEdge::None:
    side.leftwards = otherWay(anchor.left(), size.width(), area.left(), rightOf(area), rightOf(anchor));
    side.upwards = otherWay(bottomOf(anchor), size.height(), area.top(), bottomOf(area), anchor.top());
    break;
  }
  return side;
}

QPoint menuTopLeft(const QRect &anchor, const QSize &size, const MenuSide &side) {
  const QRect &a = side.area;
  int x = 0;
  int y = 0;
  switch (side.panel) {
  case PanelEdge::Top:
  case PanelEdge::Bottom:
    // Against the panel, its corner under the anchor.
    y = side.upwards ? bottomOf(a) - size.height() : a.top();
    x = side.leftwards ? rightOf(anchor) - size.width() : anchor.left();
    break;
  case PanelEdge::Left:
  case PanelEdge::Right:
    x = side.leftwards ? rightOf(a) - size.width() : a.left();
    y = side.upwards ? bottomOf(anchor) - size.height() : anchor.top();
    break;
  case PanelEdge::None:
    x = side.leftwards ? rightOf(anchor) - size.width() : anchor.left();
    y = side.upwards ? anchor.top() - size.height() : bottomOf(anchor);
    break;
  }
  // Too large for the free area: over a panel rather than off the screen.
  const QRect &s = side.screen;
  const auto fit = [](int start, int length, int low, int high, int screenLow, int screenHigh) {
    return length <= high - low ? keepInside(start, length, low, high)
                                : keepInside(start, length, screenLow, screenHigh);
  };
  return {fit(x, size.width(), a.left(), rightOf(a), s.left(), rightOf(s)),
          fit(y, size.height(), a.top(), bottomOf(a), s.top(), bottomOf(s))};
}

} // namespace platform
