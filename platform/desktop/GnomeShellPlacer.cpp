#include "platform/desktop/GnomeShellExtension.h"
#include "platform/desktop/WindowPlacer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace platform {
namespace {

// GNOME Shell places the menu window through the app's extension, which moves and focuses the
// window itself as it shows (before its first frame) and again as it grows: nothing is left to
// do from here. Without the extension no placer can reach the shell (its Eval is closed to apps).
class GnomeShellPlacer final : public WindowPlacer {
public:
  QString name() const override { return QStringLiteral("gnome-shell-extension"); }
  void place(QWidget *, const QPoint &, bool, const Target &, const QString &) override {}
};

} // namespace

std::unique_ptr<WindowPlacer> makeGnomeShellPlacer() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(GnomeShellExtension::ExtensionName))
    return nullptr;
  return std::make_unique<GnomeShellPlacer>();
}

} // namespace platform
