#pragma once

#include "platform/desktop/Graphics.h"
#include "platform/desktop/Object.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QWidget;

namespace platform {

class WidgetBuilder;

class WindowDelegate {
public:
  virtual ~WindowDelegate() = default;
  // The user is closing the window; it stays in existence, off the screen.
  virtual void windowWillClose(const Notification &notification) = 0;
};

class Window : public QObject {
  Q_OBJECT

public:
  ~Window() override;

  void makeKeyAndOrderFront(QObject *sender);
  // Leaves the screen without closing: no `windowWillClose`.
  void orderOut(QObject *sender);
  bool isVisible() const;
  // What the window's close control does.
  void performClose(QObject *sender);
  void setBackgroundColor(const Color &color);
  Color backgroundColor() const;
  WindowDelegate *delegate() const { return delegate_; }
  void setDelegate(WindowDelegate *delegate) { delegate_ = delegate; }
  // Gives the keyboard to a view of the window, or to the window itself (no field has it).
  bool makeFirstResponder(QObject *responder);

  // A window made without its widget has it made now.
  QWidget *qtWidget() const;
  static Window *forWidget(const QWidget *widget);
  // Wraps a top-level widget; the window owns it when `owns` is true.
  static std::shared_ptr<Window> wrap(QWidget *widget, bool owns);
  // A window whose widgets `builder` makes the first time it is shown or anything but its colour
  // and its place off the screen is asked of it; it will own them.
  static std::shared_ptr<Window> awaitingWidget(std::shared_ptr<WidgetBuilder> builder);
  // For the builder: the window's widget, made.
  void takeBuiltWidget(QWidget *widget);

private:
  Window(QWidget *widget, bool owns);
  explicit Window(std::shared_ptr<WidgetBuilder> builder);
  void attach(QWidget *widget);
  QWidget *builtWidget() const;
  bool eventFilter(QObject *watched, QEvent *event) override;

  QPointer<QObject> widget_; // a QWidget
  bool owns_;
  std::shared_ptr<WidgetBuilder> builder_;
  std::optional<Color> keptBackground_;
  WindowDelegate *delegate_ = nullptr;
  bool closingByUser_ = false;
};

} // namespace platform
