#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace platform {

// Follows org.kde.StatusNotifierWatcher on the session bus (Plasma's kded, GNOME's AppIndicator
// extension, waybar, Xfce's panel): whether there is one, and who; and registers items with it.
class TrayHostWatcher final : public QObject {
  Q_OBJECT

public:
  static constexpr const char *WatcherName = "org.kde.StatusNotifierWatcher";

  TrayHostWatcher(const QDBusConnection &bus, QObject *parent);
  ~TrayHostWatcher() override;

  // The watcher's unique bus name, "" when there is none.
  const QString &owner() const { return owner_; }
  // "<owner> (<process name>)", for the log.
  QString describeOwner() const;
  // Asks the watcher to show the item; `registered` or `refused` follows, unless the watcher
  // changed in between (a new one gets a new request).
  void registerItem(const QString &serviceName);

Q_SIGNALS:
  // A watcher came, or another process took over the name (a restart).
  void watcherAppeared(const QString &owner);
  void watcherGone();
  void registered(const QString &owner);
  void refused(const QString &owner, const QString &error);

private:
  void ownerChanged(const QString &newOwner);

  QDBusConnection bus_;
  QDBusServiceWatcher *serviceWatcher_;
  QString owner_;
};

} // namespace platform
