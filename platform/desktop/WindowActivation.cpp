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
  for (const QChar c : token)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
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
    log("Activation token refused: %lu characters, not printable ASCII or too long",
        static_cast<unsigned long>(activationToken.size()));
    window->activateWindow();
    return;
  }
  // WORKAROUND: Qt 6.4's Wayland plugin takes a token only from this variable, which it reads in
  // requestActivate() and clears once it has used it.
  qputenv(kTokenVariable, activationToken.toLatin1());
  handle->requestActivate();
  // Cleared here too for a compositor without xdg-activation, where Qt never read it: no child
  // process may inherit a token meant for this window.
  qunsetenv(kTokenVariable);
}

} // namespace platform
