#pragma once

#include "platform/desktop/TrayClick.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace platform {

// The app's side of its GNOME Shell extension (gnome-shell/ in the source tree), whose panel
// button opens the menu with one click: the D-Bus interface that carries the button's clicks to
// the app and the menu's state back, and whether the extension is enabled (it owns a bus name
// while it is) in a running GNOME Shell.
class GnomeShellExtension final : public QObject {
  Q_OBJECT

public:
  // The app's interface: Activate(x, y, icon x, y, width, height, activation token), Close(), and
  // the signal MenuShownChanged(shown). Only the extension may call it.
  static inline const QString ServiceName = QStringLiteral("com.lumitack.Remote");
  static inline const QString ObjectPath = QStringLiteral("/com/lumitack/Remote");
  static inline const QString InterfaceName = QStringLiteral("com.lumitack.Remote.Shell");
  // Owned by the extension while it is enabled.
  static inline const QString ExtensionName = QStringLiteral("com.lumitack.Remote.GnomeShell");
  static inline const QString ShellName = QStringLiteral("org.gnome.Shell");
  static inline const QString Uuid = QStringLiteral("lumitack-remote@lumitack.com");

  // Puts the interface on the bus and starts watching the extension and the shell.
  explicit GnomeShellExtension(const QDBusConnection &bus, QObject *parent = nullptr);
  ~GnomeShellExtension() override;

  // The interface is on the bus under the app's name, so the extension can reach it (not when
  // another copy of the app has the name).
  bool isReachable() const { return reachable_; }
  // The extension is enabled in the running shell.
  bool isEnabled() const { return !extensionOwner_.isEmpty(); }
  // GNOME Shell runs on this bus.
  bool isShellRunning() const { return shellRunning_; }
  // Tells the extension whether the menu shows: its button's look and what its next click does.
  void setMenuShown(bool shown);

signals:
  void enabledChanged(bool enabled);
  void shellRunningChanged(bool running);
  // A click on the extension's button, with its place on the screen (host "gnome-extension").
  void clicked(const platform::TrayClick &click);
  // The extension asks for the menu to close (a click elsewhere, the shell's own menus).
  void closeRequested();

private:
  class Object;
  void ownerChanged(const QString &name, const QString &newOwner);
  bool isFromExtension(const QString &sender);

  QDBusConnection bus_;
  std::unique_ptr<Object> object_;
  QString extensionOwner_;
  bool shellRunning_ = false;
  bool reachable_ = false;
};

} // namespace platform
