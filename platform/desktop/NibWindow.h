#pragma once

#include "platform/desktop/TextField.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace platform {

// An outlet of a window or view cut out of the description: what its widget will be once made.
struct AwaitedOutlet {
  enum class Role { TextField, Choice, CheckBox, Label, View, Button };
  Role role = Role::View;
  QString name;
  QString action;
  TextField::Kind kind = TextField::Kind::Plain; // a text field's
  int options = 0;                               // a choice's radio buttons
  int tag = 0;                                   // a key's
  QString cellClass;                             // a key's
};

// A top-level window or view of the description (a widget with the "window" or "view" role, such
// as the options window and the remote panel), cut out of it: a description of its own, with it as
// its top-level widget, and its outlets in the order the whole description would list them.
struct CutWindow {
  enum class Kind { Window, View };
  Kind kind = Kind::Window;
  QString name;
  QByteArray description;
  std::vector<AwaitedOutlet> outlets;
};

struct CutDescription {
  QByteArray rest; // the description without the cut parts; all of it when none is cut
  std::vector<CutWindow> windows;
};

// Cuts out the windows and views whose outlets can wait for their widgets. One holding anything
// else (menus, a window), or a description that does not read as XML, is left as it is.
CutDescription cutOutWindows(const QByteArray &description);

// The outlets of a cut window or view, itself last, each waiting for the widgets that are made the
// first time one of them needs its widget (the window shown, the menu about to open, a click on a
// control). A view's widgets are also made a moment after the event loop starts (kViewBuildDelayMs),
// so that the menu's first opening does not wait for them.
std::vector<std::pair<QString, std::shared_ptr<QObject>>> awaitingOutlets(CutWindow window);

// After the event loop's start: long enough for the tray host to dock the icon or read it back
// first (tens of milliseconds on a loaded desktop), short enough to come before a user's click.
constexpr int kViewBuildDelayMs = 300;

} // namespace platform
