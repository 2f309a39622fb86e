// The status item on GNOME Shell: with the app's extension enabled, the extension's panel button is
// the icon (the tray icon stays off: one icon), its clicks open the menu at the button, and it
// hears when the menu opens and closes.
#include "platform/desktop/GnomeShellExtension.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/StatusItem.h"

#include <QDBusConnection>
#include <QGuiApplication>

namespace platform {

void StatusItem::attachGnomeShellExtension(const QString &busAddress) {
  // Only on a desktop's session bus: an offscreen run (the tests, which join an extension to the
  // item themselves) has no shell and no screen.
  const QString platform = QGuiApplication::platformName();
  if (!busAddress.isEmpty() || (platform != QLatin1String("xcb") && platform != QLatin1String("wayland")))
    return;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected())
    useGnomeShellExtension(new GnomeShellExtension(bus, this));
}

void StatusItem::useGnomeShellExtension(GnomeShellExtension *extension) {
  gnomeShell_ = extension;
  QObject::connect(extension, &GnomeShellExtension::clicked, this, &StatusItem::clickFromHost);
  QObject::connect(extension, &GnomeShellExtension::closeRequested, this, &StatusItem::closeMenu);
  QObject::connect(this, &StatusItem::menuShownChanged, extension, &GnomeShellExtension::setMenuShown);
  QObject::connect(extension, &GnomeShellExtension::enabledChanged, this, &StatusItem::gnomeShellExtensionChanged);
  QObject::connect(extension, &GnomeShellExtension::shellRunningChanged, this, &StatusItem::gnomeShellExtensionChanged);
  gnomeShellExtensionChanged();
}

void StatusItem::closeMenu() {
  if (shownMenu_ && shownMenu_->isOpen())
    shownMenu_->cancelTracking();
}

void StatusItem::gnomeShellExtensionChanged() {
  if (!gnomeShell_)
    return;
  // Another copy of the app holds the bus name: the extension drives that one, so this one keeps
  // its tray icon.
  setShownElsewhere(gnomeShell_->isEnabled() && gnomeShell_->isReachable());
  const bool needed = gnomeShell_->isShellRunning() && !gnomeShell_->isEnabled();
  if (needed == needsShellExtension_)
    return;
  needsShellExtension_ = needed;
  emit needsShellExtensionChanged(needed);
}

} // namespace platform
