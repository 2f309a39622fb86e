#include "platform/desktop/WindowActivation.h"

#include "platform/foundation/Log.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {

constexpr qsizetype kLongestToken = 512;
constexpr const char *kTokenVariable = "XDG_ACTIVATION_TOKEN";

} // namespace

bool isUsableActivationToken(const QString &token) {
  if (token.isEmpty() || token.size() > kLongestToken)
    return false;
  // Mutter's tokens hold the host and program names; only control characters are never part of one.
  for (const QChar c : token)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      return false;
  return true;
}

void activateWindow(QWidget *window, const QString &activationToken) {
  if (!window)
    return;
  window->raise();
  QWindow *handle = window->windowHandle();
  const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (!wayland || !handle || activationToken.isEmpty()) {
    window->activateWindow();
    return;
  }
  if (!isUsableActivationToken(activationToken)) {
    log("Activation token refused: %lu characters, with control characters or too long",
        static_cast<unsigned long>(activationToken.size()));
    window->activateWindow();
    return;
  }
  // WORKAROUND: Qt 6.4's Wayland plugin takes a token only from this variable, which it reads in
  // requestActivate() and clears once it has used it.
  qputenv(kTokenVariable, activationToken.toUtf8());
  handle->requestActivate();
  // Cleared here too for a compositor without xdg-activation, where Qt never read it: no child
  // process may inherit a token meant for this window.
  qunsetenv(kTokenVariable);
}

} // namespace platform
