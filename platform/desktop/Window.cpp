#include "platform/desktop/Window.h"

#include "platform/desktop/View.h"
#include "platform/desktop/WidgetBuilder.h"

#include <QCloseEvent>
#include <QWidget>

namespace platform {
namespace {
constexpr const char *kWindowProperty = "_platformWindow";
}

Window::Window(QWidget *widget, bool owns) : owns_(owns) { attach(widget); }

Window::Window(std::shared_ptr<WidgetBuilder> builder) : owns_(true), builder_(std::move(builder)) {}

Window::~Window() {
  if (owns_ && widget_)
    delete widget_.data();
}

void Window::attach(QWidget *widget) {
  widget_ = widget;
  widget->setProperty(kWindowProperty, QVariant::fromValue<QObject *>(this));
  widget->installEventFilter(this);
}

QWidget *Window::builtWidget() const { return static_cast<QWidget *>(widget_.data()); }

QWidget *Window::qtWidget() const {
  // A copy: building hands the widget over, which lets go of the builder.
  if (std::shared_ptr<WidgetBuilder> builder = builder_)
    builder->build();
  return builtWidget();
}

std::shared_ptr<Window> Window::wrap(QWidget *widget, bool owns) {
  return std::shared_ptr<Window>(new Window(widget, owns));
}

std::shared_ptr<Window> Window::awaitingWidget(std::shared_ptr<WidgetBuilder> builder) {
  return std::shared_ptr<Window>(new Window(std::move(builder)));
}

void Window::takeBuiltWidget(QWidget *widget) {
  builder_.reset();
  attach(widget);
  if (keptBackground_)
    setBackgroundColor(*keptBackground_);
  keptBackground_.reset();
}

Window *Window::forWidget(const QWidget *widget) {
  if (!widget)
    return nullptr;
  return qobject_cast<Window *>(widget->property(kWindowProperty).value<QObject *>());
}

void Window::makeKeyAndOrderFront(QObject *) {
  QWidget *w = qtWidget();
  if (!w)
    return;
  w->show();
  w->raise();
  w->activateWindow();
}

void Window::orderOut(QObject *) {
  // hide() sends no close event, so the delegate hears nothing. A window not made yet was never
  // on the screen.
  if (QWidget *w = builtWidget())
    w->hide();
}

bool Window::isVisible() const {
  QWidget *w = builtWidget();
  return w && w->isVisible();
}

void Window::performClose(QObject *) {
  // Qt sends the close notice to a window never shown too, so one not made yet is made first.
  if (QWidget *w = qtWidget())
    w->close();
}

void Window::setBackgroundColor(const Color &color) {
  if (builder_) {
    keptBackground_ = color;
    return;
  }
  QWidget *w = builtWidget();
  if (!w)
    return;
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, color.toQColor());
  w->setPalette(palette);
  w->setAutoFillBackground(true);
}

Color Window::backgroundColor() const {
  if (builder_ && keptBackground_)
    return *keptBackground_;
  QWidget *w = qtWidget();
  return w ? Color::fromQColor(w->palette().color(QPalette::Window)) : Color();
}

bool Window::makeFirstResponder(QObject *responder) {
  const bool toWindow = responder == this || responder == nullptr;
  // No field of a window not made yet has the keyboard.
  if (builder_ && toWindow)
    return true;
  QWidget *window = qtWidget();
  if (!window)
    return false;
  if (toWindow) {
    if (QWidget *focus = window->focusWidget())
      focus->clearFocus();
    return true;
  }
  if (auto *view = qobject_cast<View *>(responder)) {
    if (QWidget *w = view->qtWidget(); w && w->window() == window) {
      w->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return false;
}

bool Window::eventFilter(QObject *watched, QEvent *event) {
  if (watched == widget_ && event->type() == QEvent::Close) {
    // The window is kept: closing only takes it off the screen.
    if (delegate_)
      delegate_->windowWillClose({QStringLiteral("WindowWillClose"), this});
  }
  return QObject::eventFilter(watched, event);
}

} // namespace platform
