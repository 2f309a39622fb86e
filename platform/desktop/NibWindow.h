#pragma once

#include "platform/desktop/TextField.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace platform {

// An outlet of a window cut out of the description: what its widget will be once made.
struct AwaitedOutlet {
  enum class Role { TextField, Choice, CheckBox, Label, View };
  Role role = Role::View;
  QString name;
  QString action;
  TextField::Kind kind = TextField::Kind::Plain; // a text field's
  int options = 0;                               // a choice's radio buttons
};

// A top-level window of the description (a widget with the "window" role), cut out of it: a
// description of its own, with the window as its top-level widget, and its outlets in the order
// the whole description would list them.
struct CutWindow {
  QString name;
  QByteArray description;
  std::vector<AwaitedOutlet> outlets;
};

struct CutDescription {
  QByteArray rest; // the description without the cut windows; all of it when none is cut
  std::vector<CutWindow> windows;
};

// Cuts out the windows whose outlets can wait for their widgets. A window holding anything else
// (remote buttons, menus), or a description that does not read as XML, is left as it is.
CutDescription cutOutWindows(const QByteArray &description);

// The outlets of a cut window, the window last, each waiting for the widgets that are made the
// first time one of them needs its widget (the window shown, a click on a control).
std::vector<std::pair<QString, std::shared_ptr<QObject>>> awaitingOutlets(CutWindow window);

} // namespace platform
