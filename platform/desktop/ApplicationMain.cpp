/*
 * Checks that a bundle can start the app, and ties signals and later starts of the app to the
 * running application object.
 */
#include "platform/desktop/ApplicationMain.h"

#include "platform/foundation/Log.h"

#include <QFileInfo>

namespace platform {

QString bundleProblem(const Bundle &bundle) {
  if (!QFileInfo(bundle.bundlePath()).isDir())
    return QStringLiteral("Cannot start: no bundle at %1").arg(bundle.bundlePath());
  if (bundle.pathForResource(QStringLiteral("MainMenu"), QStringLiteral("ui")).isEmpty())
    return QStringLiteral("Cannot start: no interface description MainMenu.ui in %1").arg(bundle.bundlePath());
  return QString();
}

std::unique_ptr<HandOverServer> serveInstance(Application &app, const SingleInstance &instance,
                                              SignalQuit &signalQuit) {
  signalQuit.attach([&app](int signalNumber) {
    log("%@ received: quitting", SignalQuit::nameOf(signalNumber));
    app.terminateOnRequest();
  });
  // The signals are attached by now, so an instance without a listener still quits on request.
  if (instance.listenerDescriptor() < 0)
    return nullptr;
  // The callback refers to the application, so the server must go first; applicationMain declares
  // it after the application.
  return std::make_unique<HandOverServer>(instance.listenerDescriptor(),
                                          [&app](const QString &activationToken) { app.reopen(activationToken); });
}

} // namespace platform
