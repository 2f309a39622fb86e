#include "platform/desktop/Window.h"

#include "platform/desktop/View.h"

#include <QCloseEvent>
#include <QWidget>

namespace platform {
namespace {
constexpr const char *kWindowProperty = "_platformWindow";
}

Window::Window(QWidget *widget, bool owns) : widget_(widget), owns_(owns) {
  widget->setProperty(kWindowProperty, QVariant::fromValue<QObject *>(this));
  widget->installEventFilter(this);
}

Window::~Window() {
  if (owns_ && widget_)
    delete widget_.data();
}

QWidget *Window::qtWidget() const { return static_cast<QWidget *>(widget_.data()); }

std::shared_ptr<Window> Window::wrap(QWidget *widget, bool owns) {
  return std::shared_ptr<Window>(new Window(widget, owns));
}

Window *Window::forWidget(const QWidget *widget) {
  if (!widget)
    return nullptr;
  return qobject_cast<Window *>(widget->property(kWindowProperty).value<QObject *>());
}

void Window::makeKeyAndOrderFront(QObject *) {
  if (!widget_)
    return;
  qtWidget()->show();
  qtWidget()->raise();
  qtWidget()->activateWindow();
}

void Window::orderOut(QObject *) {
  // hide() sends no close event, so the delegate hears nothing.
  if (widget_)
    qtWidget()->hide();
}

bool Window::isVisible() const { return widget_ && qtWidget()->isVisible(); }

void Window::performClose(QObject *) {
  if (widget_)
    qtWidget()->close();
}

void Window::setBackgroundColor(const Color &color) {
  if (!widget_)
    return;
  QPalette palette = qtWidget()->palette();
  palette.setColor(QPalette::Window, color.toQColor());
  qtWidget()->setPalette(palette);
  qtWidget()->setAutoFillBackground(true);
}

Color Window::backgroundColor() const {
  return widget_ ? Color::fromQColor(qtWidget()->palette().color(QPalette::Window)) : Color();
}

bool Window::makeFirstResponder(QObject *responder) {
  if (!widget_)
    return false;
  if (responder == this || responder == nullptr) {
    if (QWidget *focus = qtWidget()->focusWidget())
      focus->clearFocus();
    return true;
  }
  if (auto *view = qobject_cast<View *>(responder)) {
    if (QWidget *w = view->qtWidget(); w && w->window() == qtWidget()) {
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
