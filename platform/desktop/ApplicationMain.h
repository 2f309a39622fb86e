#pragma once

#include "platform/desktop/Application.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/HandOverServer.h"
#include "platform/desktop/Nib.h"
#include "platform/desktop/SignalQuit.h"
#include "platform/desktop/SingleInstance.h"

#include <memory>
#include <optional>

namespace platform {

// Creates the application, loads the main interface description from the bundle, creates the
// controller, connects outlets and actions, calls `awakeFromNib` and runs the event loop. A bundle
// without its interface description ends it with status 1 (logged).
int runApplication(Application &app, const std::function<std::unique_ptr<NibOwner>()> &makeOwner);

// What is missing from a bundle for the app to start, as a log line; "" when nothing is.
QString bundleProblem(const Bundle &bundle);

// Hands what another start and the signals ask for to the application, once it exists; the
// server is none when this process is not the instance.
std::unique_ptr<HandOverServer> serveInstance(Application &app, const SingleInstance &instance, SignalQuit &signalQuit);

// The program entry: `Owner` is the controller class, `Cells` the cell classes the description
// names. The command line is read first, before Qt, which aborts without a display.
template <class Owner, class... Cells> int applicationMain(int argc, char **argv) {
  if (const std::optional<int> status = handleCommandLine(argc, argv))
    return *status;
  // Also before Qt: a second start only hands over and ends, without making a GUI application.
  SingleInstance instance(sessionInstanceFolder());
  if (const std::optional<int> status = claimSingleInstance(instance))
    return *status;
  SignalQuit signalQuit;
  Application app(argc, argv);
  (app.registerCellClass(QString::fromLatin1(Cells::className), [] { return std::make_unique<Cells>(); }), ...);
  const std::unique_ptr<HandOverServer> handOver = serveInstance(app, instance, signalQuit);
  return runApplication(app, [] { return std::make_unique<Owner>(); });
}

} // namespace platform
