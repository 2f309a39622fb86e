#pragma once

#include "platform/desktop/Object.h"
#include "platform/desktop/View.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace platform {

class Menu;
class MenuWindow;
class Window;
class WindowPlacer;
struct DesktopSession;
struct TrayClick;

class MenuItem : public QObject {
  Q_OBJECT

public:
  explicit MenuItem(const QString &title = QString(), const Selector &action = Selector(),
                    const QString &keyEquivalent = QString());
  ~MenuItem() override;

  const QString &title() const { return title_; }
  // A change of title draws the row's view again.
  void setTitle(const QString &title);
  const Selector &action() const { return action_; }
  void setAction(const Selector &action) { action_ = action; }
  Responder *target() const { return target_; }
  void setTarget(Responder *target) { target_ = target; }
  const QString &keyEquivalent() const { return keyEquivalent_; }
  // A disabled row is neither highlighted nor sends its action by itself.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // The row shows the view instead of its standard look; none gives the standard look back. A view
  // whose widget is not made yet shows nothing until it is (see WidgetBuilder): the menu makes it
  // before it opens.
  const std::shared_ptr<View> &view() const { return view_; }
  void setView(std::shared_ptr<View> view);
  bool isSeparatorItem() const { return separator_; }
  static std::shared_ptr<MenuItem> separatorItem();
  Menu *menu() const { return menu_; }

private:
  friend class Menu;
  QString title_;
  Selector action_;
  QString keyEquivalent_;
  Responder *target_ = nullptr;
  bool enabled_ = true;
  bool separator_ = false;
  std::shared_ptr<View> view_;
  QMetaObject::Connection viewMade_;
  Menu *menu_ = nullptr;
};

class MenuDelegate {
public:
  virtual ~MenuDelegate() = default;
  // Before the menu shows.
  virtual void menuWillOpen(Menu *menu) = 0;
  // After it has closed.
  virtual void menuDidClose(Menu *menu) = 0;
};

// A pop-up menu of rows. Rows can enter and leave it while it is open.
class Menu : public QObject {
  Q_OBJECT

public:
  explicit Menu(const QString &title = QString());
  ~Menu() override;

  void insertItem(std::shared_ptr<MenuItem> item, int index);
  void addItem(std::shared_ptr<MenuItem> item);
  void removeItem(MenuItem *item);
  MenuItem *itemAtIndex(int index) const;
  int indexOfItem(const MenuItem *item) const;
  int numberOfItems() const { return int(items_.size()); }
  MenuDelegate *delegate() const { return delegate_; }
  void setDelegate(MenuDelegate *delegate) { delegate_ = delegate; }

  // Shows the menu for a click on the status item and tracks the pointer and the keyboard until it
  // closes. It opens at the click's point on the screen; else at the icon; else, on an X11
  // session, at the pointer; else where the desktop's placer finds the pointer. Nothing while open.
  void popUpFrom(const TrayClick &click);
  // Shows the menu next to a rectangle on screen (the status item, or the pointer).
  void popUpNear(const Rect &anchor);
  bool isOpen() const;
  // Closes the open menu at once; `menuDidClose` follows.
  void cancelTracking();
  // The menu closed itself a moment ago because the keyboard focus left the app (a click outside,
  // on a Wayland desktop) or, as a pop-up, on a press outside it. A click on the status item does
  // that before the host reports the click: that click must not open the menu again.
  bool closedMomentsAgo() const;
  // The desktop the menu opens on, and the placer that puts its window there (none: the app places
  // it where it can). By default the app's own session and its placer, chosen at the first opening.
  void setDesktopSession(const DesktopSession &session, std::unique_ptr<WindowPlacer> placer);

  // The window that shows the rows; for the platform and tests.
  Window *window() const;

  // While one lives, rows that enter or leave the menu are laid out and the window takes its new
  // size once, when the last one ends (one resize, not one per row).
  class ChangeBatch {
  public:
    explicit ChangeBatch(Menu *menu);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch &) = delete;
    ChangeBatch &operator=(const ChangeBatch &) = delete;

  private:
    QPointer<Menu> menu_;
  };

Q_SIGNALS:
  // Right after `menuWillOpen` and the window showed; right after it hid, before `menuDidClose`.
  void openChanged(bool open);

private:
  friend class MenuItem;
  friend class MenuWindow;
  void itemChanged(MenuItem *item);
  // Has the rows' views that wait for their widgets make them, and the rows laid out.
  void makeRowWidgets();
  void windowDidHide();
  void focusLeftTheApp();

  std::vector<std::shared_ptr<MenuItem>> items_;
  MenuDelegate *delegate_ = nullptr;
  std::unique_ptr<MenuWindow> window_;
  std::shared_ptr<Window> windowWrapper_;
  bool open_ = false;
  QElapsedTimer closedByFocusLoss_;
  bool hidingOnRequest_ = false;
};

} // namespace platform
