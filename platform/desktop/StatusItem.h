#pragma once

#include "platform/desktop/Graphics.h"
#include "platform/desktop/Object.h"
#include "platform/desktop/TrayClick.h"
#include "platform/desktop/TrayIcons.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace platform {

class GnomeShellExtension;
class Menu;

// The app's icon in the desktop's tray: a StatusNotifierItem of its own over D-Bus while a
// StatusNotifierWatcher is on the session bus, else an XEmbed icon (QSystemTrayIcon); never both.
class StatusItem : public QObject {
  Q_OBJECT

public:
  // What shows the icon now; None while it is shown elsewhere.
  enum class Backend { None, StatusNotifierItem, XEmbed };

  ~StatusItem() override;

  Menu *menu() const { return menu_; }
  // With a menu, a click opens it; with none, a click sends the action along the responder
  // chain (no target: the application's delegate).
  void setMenu(Menu *menu) { menu_ = menu; }
  const Image &image() const { return image_; }
  // The picture used when the themed icons are not installed next to the binary.
  void setImage(const Image &image);
  bool highlightMode() const { return highlightMode_; }
  // On: the icon takes its highlighted look while the menu it popped up is open.
  void setHighlightMode(bool on);
  const Selector &action() const { return action_; }
  void setAction(const Selector &action) { action_ = action; }
  double length() const { return length_; }
  // Shows the menu where the last click was (see lastClick), at the icon, or at the pointer.
  void popUpStatusItemMenu(Menu *menu);
  // What a click on the icon does (no toggling: see clickFromHost).
  void performClick();
  bool isShownInTray() const;
  // The name the tray shows for the icon (its title and tooltip), in the interface language.
  static QString displayName();

  // The menu that tray hosts draw themselves (GNOME's AppIndicator extension on a left click, the
  // other hosts on a right click): entries in the order added, each sending its action.
  void addMenuEntry(const QString &title, const Selector &action);
  void addMenuSeparator();

  // What another start of the app asks for: the menu opens at the icon as after a click, with the
  // activation token that start was given ("" for none); an open menu stays open.
  void openFromAnotherStart(const QString &activationToken);
  // A click on the icon as a host reported it: closes the open menu, else opens it (after the
  // action). Also for clicks on another icon of ours (our GNOME Shell extension's panel button).
  void clickFromHost(const TrayClick &click);
  // True: our own shell extension draws the icon, so the tray icon (StatusNotifierItem and XEmbed)
  // is withdrawn; false: it comes back.
  void setShownElsewhere(bool elsewhere);
  bool isShownElsewhere() const { return shownElsewhere_; }
  Backend backend() const { return backend_; }
  // The last click on the icon, with its place, host and activation token.
  const TrayClick &lastClick() const { return lastClick_; }
  // The xdg-activation token a host handed over that no click or menu has used yet ("" when none),
  // for a window that opens from a choice in the host's menu; taking it clears it.
  QString takeActivationToken();
  bool isHighlighted() const { return highlighted_; }
  // The D-Bus objects behind the tray icon; for tests.
  QString serviceNameForTesting() const;
  // The labels of the menu that tray hosts draw, as they read them ("" for a separator); for tests.
  QStringList exportedMenuLabelsForTesting() const;

  // Closes the menu the item showed, if it is open (our GNOME Shell extension asks when a click
  // lands outside it).
  void closeMenu();
  // GNOME Shell runs and the app's extension for it is not enabled: turning it on gives the icon
  // one click to the menu (StatusItemGnomeShell.cpp).
  bool needsShellExtension() const { return needsShellExtension_; }
  // Joins the extension's interface to the item; for the platform and tests.
  void useGnomeShellExtension(GnomeShellExtension *extension);

Q_SIGNALS:
  void menuShownChanged(bool shown);
  void backendChanged(platform::StatusItem::Backend backend);
  void needsShellExtensionChanged(bool needed);

private:
  friend class StatusBar;
  struct DBusSide;
  StatusItem(double length, const QString &busAddress);

  void startOnBus(const QString &busAddress);
  void attachGnomeShellExtension(const QString &busAddress);
  void gnomeShellExtensionChanged();
  void setBackend(Backend backend);
  void useStatusNotifierItem();
  void useXEmbed();
  void withdrawAll();
  void showXEmbed();
  void hideXEmbed();
  void watcherAppeared();
  void watcherGone();
  void routeClick(TrayClick click);
  TrayClick xembedClick() const;
  // A click with no place of its own, placed where the last click was, if anywhere.
  TrayClick clickAtLastPlace(const QString &host) const;
  void openMenu(Menu *menu, const TrayClick &click);
  void observe(Menu *menu);
  void menuOpenChanged(bool open);
  void setHighlighted(bool on);
  void refreshIcons();
  // Made when first needed and kept until the picture changes: the menu's opening and closing
  // switch looks, and the XEmbed tray never reads the pixmaps.
  const QIcon &xembedIcon(bool highlighted);
  void giveItemItsIcon();
  void scroll(int delta, const QString &orientation, const QString &sender);
  void entryChosen(const Selector &action, const QString &sender);

  double length_;
  Menu *menu_ = nullptr;
  Image image_;
  bool highlightMode_ = false;
  Selector action_;
  TrayIcons icons_;
  std::optional<QIcon> xembedIcons_[2]; // plain, highlighted
  std::unique_ptr<DBusSide> dbus_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  QPointer<QObject> trayWaiter_;
  Backend backend_ = Backend::None;
  bool shownElsewhere_ = false;
  bool registered_ = false;
  QString refusedBy_; // the watcher that refused the item: asked again once another one comes
  TrayClick lastClick_;
  std::optional<TrayClick> pendingClick_;
  QString activationToken_;
  QPointer<Menu> shownMenu_;
  QMetaObject::Connection shownMenuConnection_;
  bool highlighted_ = false;
  long long scrollCarry_ = 0;
  QPointer<GnomeShellExtension> gnomeShell_;
  bool needsShellExtension_ = false;
};

class StatusBar {
public:
  static StatusBar &systemStatusBar();
  // -1: as wide as its image.
  std::unique_ptr<StatusItem> statusItemWithLength(double length);
  // The D-Bus bus new status items use: "" (the default) for the session bus; tests give a
  // private one.
  void setBusAddress(const QString &address) { busAddress_ = address; }

private:
  QString busAddress_;
};

inline constexpr double VariableStatusItemLength = -1;

} // namespace platform
