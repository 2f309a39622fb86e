#include "platform/desktop/GnomeShellExtension.h"
#include "platform/desktop/WindowPlacer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

namespace platform {
namespace {

// The app's GNOME Shell extension moves and focuses a Wayland client's menu window itself, as the
// window shows (before its first frame) and again as it grows: nothing is left to do here.
class GnomeShellPlacer final : public WindowPlacer {
public:
  QString name() const override { return QStringLiteral("gnome-shell-extension"); }
  void place(QWidget *, const QPoint &, bool, const Target &, const QString &) override {}
};

} // namespace

std::unique_ptr<WindowPlacer> makeGnomeShellPlacer() {
  // An X11 client places its window before it maps, which the shell honours (the extension then
  // only follows it); without the extension nothing from outside the shell can move a window.
  if (QGuiApplication::platformName() != QLatin1String("wayland"))
    return nullptr;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(GnomeShellExtension::ExtensionName))
    return nullptr;
  return std::make_unique<GnomeShellPlacer>();
}

} // namespace platform
