#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform::sway {

// Which window in sway's tree is the menu: our pid, and under Xwayland its X11 window; a Wayland
// client is told apart from the app's other windows by the menu's title.
struct WindowMatch {
  std::int64_t pid = 0;
  std::uint64_t x11Window = 0; // 0: the app is a Wayland client
};

struct Window {
  std::int64_t conId = 0;
  QRect rect;
  QRect output; // the output the window is on; empty when sway did not say
  // Its workspace's area: the output less what panels (waybar) keep for themselves; empty when
  // sway did not say.
  QRect usable;
};

// The menu window in GET_TREE's answer.
std::optional<Window> findWindow(const QJsonObject &tree, const WindowMatch &match);
// The container CONID in GET_TREE's answer.
std::optional<Window> findContainer(const QJsonObject &tree, std::int64_t conId);
// The menu window's container id in a window event. A Wayland client's window can come without
// its title in the "new" event (its "title" event follows), so any change but "close" will do.
std::optional<std::int64_t> windowInEvent(const QByteArray &eventPayload, const WindowMatch &match);

// Commands, built from numbers only; empty for a container id sway could not have given.
// Floats the window over everything, without a border, and (TOPOINTER) centres it on the pointer:
// sway's only way to tell where the pointer is.
QByteArray floatCommand(std::int64_t conId, bool toPointer);
QByteArray moveCommand(std::int64_t conId, QPoint topLeft, bool focus);

// Where the pointer is, from the window that `move position cursor` centred on it. sway keeps that
// window inside the output: on an axis where it touches the output's edge the pointer is only
// known to lie between the window's centre and that edge. A click there is on the panel along that
// edge: the pointer is taken in the middle of the panel's strip (the output less USABLE), or at the
// edge when no panel keeps room there.
QPoint pointerFromCentred(const QRect &window, const QRect &output, const QRect &usable = QRect());

// RUN_COMMAND's answer: whether every command succeeded, else sway's first error.
bool commandSucceeded(const QByteArray &payload, QString *error);

// TOPLEFT moved so that a window of SIZE stays inside AREA (its top-left corner when too big).
QPoint keepInside(QPoint topLeft, QSize size, const QRect &area);

} // namespace platform::sway
