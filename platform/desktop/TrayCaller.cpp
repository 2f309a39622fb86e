#include "platform/desktop/TrayCaller.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

namespace platform {
namespace {

// "panel-<n>-...": read by hand, as a regular expression would load PCRE2's compiler (0.4 MB
// resident) for this one pattern.
bool isPanelPluginWrapper(QStringView name) {
  const QLatin1String prefix("panel-");
  if (!name.startsWith(prefix))
    return false;
  qsizetype end = prefix.size();
  while (end < name.size() && name[end] >= QLatin1Char('0') && name[end] <= QLatin1Char('9'))
    ++end;
  return end > prefix.size() && end < name.size() && name[end] == QLatin1Char('-');
}

bool isXfcePanel(const QString &name) {
  // The panel itself, or its plugin wrapper, which renames its process "panel-<n>-<plugin>"
  // (15 characters at most: "panel-12-systra").
  return name == QLatin1String("xfce4-panel") || name == QLatin1String("wrapper-2.0") || isPanelPluginWrapper(name);
}

bool sendsGtkScrollUnits(const QString &host) {
  return host == QLatin1String("gnome-appindicator") || host == QLatin1String("waybar") ||
         host == QLatin1String("xfce");
}

} // namespace

TrayCaller trayCallerFor(const QString &processName, int x, int y) {
  using Place = TrayClick::Place;
  if (processName == QLatin1String("waybar"))
    return {Place::InsideIcon, QStringLiteral("waybar")};
  if (processName == QLatin1String("gnome-shell"))
    return {Place::Screen, QStringLiteral("gnome-appindicator")};
  if (processName == QLatin1String("plasmashell"))
    return {Place::Screen, QStringLiteral("plasma")};
  if (isXfcePanel(processName))
    return {Place::Screen, QStringLiteral("xfce")};
  return {x == 0 && y == 0 ? Place::Unknown : Place::Screen, QStringLiteral("sni")};
}

long long volumeStepsForScroll(const QString &host, long long delta, const QString &orientation, long long &carry) {
  if (orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) != 0)
    return 0;
  if (sendsGtkScrollUnits(host))
    return -delta;
  constexpr long long notch = 120;
  carry += delta;
  const long long steps = carry / notch;
  carry -= steps * notch;
  return steps;
}

ProcessNameOfSender processNameOnBus(const QDBusConnection &bus) {
  return [bus](const QString &sender) -> QString {
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon || sender.isEmpty())
      return QString();
    const QDBusReply<uint> pid = daemon->servicePid(sender);
    if (!pid.isValid() || pid.value() == 0)
      return QString();
    // Built from the bus daemon's number only: the caller cannot choose the path.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid.value()));
    if (!comm.open(QIODevice::ReadOnly))
      return QString();
    return QString::fromUtf8(comm.read(64)).trimmed();
  };
}

} // namespace platform
