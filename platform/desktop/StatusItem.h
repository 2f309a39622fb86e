#pragma once

#include "platform/desktop/Graphics.h"
#include "platform/desktop/Object.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;

namespace platform {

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
  // Shows the menu for a click on the icon (Menu::popUpFrom); a click while it is open closes it.
  void popUpStatusItemMenu(Menu *menu);
  // What a click on the icon does.
  void performClick();
  bool isShownInTray() const;

private:
  friend class StatusBar;
  explicit StatusItem(double length);
  void showWhenTrayExists();

  double length_;
  Menu *menu_ = nullptr;
  Image image_;
  bool highlightMode_ = false;
  Selector action_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

class StatusBar {
public:
  static StatusBar &systemStatusBar();
  // -1: as wide as its image.
  std::unique_ptr<StatusItem> statusItemWithLength(double length);
};

inline constexpr double VariableStatusItemLength = -1;

} // namespace platform
