#pragma once

#include <QString>

class QWidget;

namespace platform {

// Asks the desktop to give a shown top-level window the keyboard. On Wayland the compositor grants
// it to a surface that presents the xdg-activation token of the click that asked for it ("" when
// the host gave none); an X11 window manager goes by the request's time instead.
void activateWindow(QWidget *window, const QString &activationToken);

// A token from a tray host is opaque text; anything that cannot be one is refused (and logged).
bool isUsableActivationToken(const QString &token);

} // namespace platform
