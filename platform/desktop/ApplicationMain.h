#pragma once

#include "platform/desktop/Application.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/Nib.h"

#include <memory>
#include <optional>

namespace platform {

// Creates the application, loads the main interface description from the bundle, creates the
// controller, connects outlets and actions, calls `awakeFromNib` and runs the event loop.
int runApplication(Application &app, const std::function<std::unique_ptr<NibOwner>()> &makeOwner);

// The program entry: `Owner` is the controller class, `Cells` the cell classes the description
// names. The command line is read first, before Qt, which aborts without a display.
template <class Owner, class... Cells> int applicationMain(int argc, char **argv) {
  if (const std::optional<int> status = handleCommandLine(argc, argv))
    return *status;
  Application app(argc, argv);
  (app.registerCellClass(QString::fromLatin1(Cells::className), [] { return std::make_unique<Cells>(); }), ...);
  return runApplication(app, [] { return std::make_unique<Owner>(); });
}

} // namespace platform
