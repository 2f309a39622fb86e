#pragma once

#include "platform/desktop/Graphics.h"
#include "platform/desktop/Object.h"
#include "platform/desktop/TrayClick.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;

namespace platform {

class GnomeShellExtension;
class Menu;

// The app's icon in the desktop's tray.
class StatusItem : public QObject {
  Q_OBJECT

public:
  ~StatusItem() override;

  Menu *menu() const { return menu_; }
  // With a menu, a click opens it; with none, a click sends the action along the responder
  // chain (no target: the application's delegate).
  void setMenu(Menu *menu) { menu_ = menu; }
  const Image &image() const { return image_; }
  void setImage(const Image &image);
  bool highlightMode() const { return highlightMode_; }
  void setHighlightMode(bool on) { highlightMode_ = on; }
  const Selector &action() const { return action_; }
  void setAction(const Selector &action) { action_ = action; }
  double length() const { return length_; }
  // Shows the menu at the icon, or at the pointer when the icon's place is unknown.
  void popUpStatusItemMenu(Menu *menu);
  // What a click on the icon does.
  void performClick();
  bool isShownInTray() const;

  // The tray branch's API for icons that other hosts show; until it lands, stand-ins in
  // StatusItemStandIn.cpp. A click on the icon as its host reported it.
  void clickFromHost(const TrayClick &click);
  // Another host shows the icon (the GNOME Shell extension): the tray icon stays off meanwhile.
  void setShownElsewhere(bool elsewhere);
  bool isShownElsewhere() const { return shownElsewhere_; }
  // Closes the menu that the item showed, if it is open.
  void closeMenu();

  // GNOME Shell runs and the app's extension for it is not enabled: turning it on gives the icon
  // one click to the menu (StatusItemGnomeShell.cpp).
  bool needsShellExtension() const;
  // Joins the extension's interface to the item; for the platform and tests.
  void useGnomeShellExtension(GnomeShellExtension *extension);

signals:
  void menuShownChanged(bool shown);
  void needsShellExtensionChanged(bool needed);

private:
  friend class StatusBar;
  explicit StatusItem(double length);
  void showWhenTrayExists();
  void attachGnomeShellExtension();
  void gnomeShellExtensionChanged();
  // Stand-in: follows the menu's window, for menuShownChanged.
  void noteMenuShown(Menu *menu);
  bool eventFilter(QObject *watched, QEvent *event) override;

  double length_;
  Menu *menu_ = nullptr;
  Image image_;
  bool highlightMode_ = false;
  Selector action_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  TrayClick hostClick_;
  bool shownElsewhere_ = false;
  QPointer<Menu> shownMenu_;
  bool menuShown_ = false;
  QPointer<GnomeShellExtension> gnomeShell_;
  bool needsShellExtension_ = false;
};

class StatusBar {
public:
  static StatusBar &systemStatusBar();
  // -1: as wide as its image.
  std::unique_ptr<StatusItem> statusItemWithLength(double length);
};

inline constexpr double VariableStatusItemLength = -1;

} // namespace platform
