/*
 * Ties a View to its Qt widget, which exists from the start or is made later by a WidgetBuilder.
 * While the builder is awaited, frame and hidden state are kept in the view; qtWidget() runs the
 * builder, and takeBuiltWidget applies what was kept and emits widgetMade. A property on the
 * widget leads back to the view. ViewWidget turns Qt's paint, press and pointer events into
 * drawRect, mouseDown and mouseEntered.
 */
#include "platform/desktop/View.h"

#include "platform/desktop/Graphics.h"
#include "platform/desktop/WidgetBuilder.h"
#include "platform/desktop/Widgets_p.h"
#include "platform/desktop/Window.h"

#include <QEnterEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace platform {
namespace {
constexpr const char *kViewProperty = "_platformView";
}

View::View(const Rect &frame) : ownsWidget_(true), frame_(frame) {
  attach(new ViewWidget(this));
  // The widget gets whole pixels, cut towards zero: a width of 22.8 gives 22, while frame_ keeps
  // 22.8.
  qtWidget()->setFixedSize(int(frame.width()), int(frame.height()));
}

View::View(QWidget *widget, bool ownsWidget, bool sizeOnFirstUse)
    : ownsWidget_(ownsWidget), sizePending_(sizeOnFirstUse) {
  attach(widget);
  if (!sizeOnFirstUse)
    frame_ = Rect(Point(0, 0), Size(widget->size()));
}

void View::takeNaturalSizeIfPending() const {
  if (!sizePending_)
    return;
  // Cleared first, so that asking for the frame during the layout below does not start this again.
  sizePending_ = false;
  if (auto *w = static_cast<QWidget *>(widget_.data())) {
    w->adjustSize();
    // adjustSize lays the rows out at the size the widget had, then resizes it: a widget made
    // alone starts window-sized (640x480), and a hidden widget hears of no resize until shown.
    if (QLayout *layout = w->layout())
      layout->invalidate();
    frame_ = Rect(Point(0, 0), Size(w->size()));
  }
}

Rect View::frame() const {
  takeNaturalSizeIfPending();
  return frame_;
}

View::View(std::shared_ptr<WidgetBuilder> builder, bool standsAlone)
    : ownsWidget_(false), builder_(std::move(builder)), standsAlone_(standsAlone) {}

View::~View() {
  // widget_ is a QPointer: it is null if a Qt parent deleted the widget earlier, so nothing is
  // deleted twice.
  if (ownsWidget_ && widget_)
    delete widget_.data();
}

QWidget *View::builtWidget() const { return static_cast<QWidget *>(widget_.data()); }

QWidget *View::qtWidget() const {
  // A copy: building hands the widget over, which lets go of the builder.
  if (std::shared_ptr<WidgetBuilder> builder = builder_)
    builder->build();
  takeNaturalSizeIfPending();
  return builtWidget();
}

void View::takeBuiltWidget(QWidget *widget) {
  // From here awaitsWidget() is false, so the calls below and the slots of widgetMade use the
  // widget directly instead of building again.
  builder_.reset();
  ownsWidget_ = standsAlone_;
  attach(widget);
  if (keptFrame_) {
    frame_ = *keptFrame_;
    widget->setFixedSize(int(frame_.width()), int(frame_.height()));
  } else {
    frame_ = Rect(Point(0, 0), Size(widget->size()));
    // For a view standing alone the size just read is provisional; the first frame() or qtWidget()
    // call replaces it with the natural one.
    sizePending_ = standsAlone_;
  }
  keptFrame_.reset();
  // Applied only if setHidden was called meanwhile; otherwise the widget keeps the visibility it
  // was made with.
  if (keptHidden_)
    widget->setHidden(*keptHidden_);
  keptHidden_.reset();
  Q_EMIT widgetMade();
}

void View::attach(QWidget *widget) {
  widget_ = widget;
  widget->setProperty(kViewProperty, QVariant::fromValue<QObject *>(this));
}

View *View::forWidget(const QWidget *widget) {
  if (!widget)
    return nullptr;
  return qobject_cast<View *>(widget->property(kViewProperty).value<QObject *>());
}

void View::setFrame(const Rect &frame) {
  // A frame set explicitly wins: left pending, the natural size would overwrite it at the next
  // frame() call.
  sizePending_ = false;
  frame_ = frame;
  if (awaitsWidget())
    keptFrame_ = frame;
  else if (QWidget *w = builtWidget())
    w->setFixedSize(int(frame.width()), int(frame.height()));
}

Window *View::window() const {
  QWidget *w = qtWidget();
  return w ? Window::forWidget(w->window()) : nullptr;
}

void View::setNeedsDisplay() {
  // A widget not made yet has nothing on screen to draw again.
  if (QWidget *w = builtWidget())
    w->update();
}

bool View::isHidden() const {
  // A kept value answers without making the widget; with none kept, qtWidget() builds it to find
  // out.
  if (awaitsWidget() && keptHidden_)
    return *keptHidden_;
  QWidget *w = qtWidget();
  return !w || w->isHidden();
}

void View::setHidden(bool hidden) {
  if (awaitsWidget())
    keptHidden_ = hidden;
  else if (QWidget *w = builtWidget())
    w->setHidden(hidden);
}

int View::addTrackingRect(const Rect &rect, View *owner, void *userData, bool assumeInside) {
  tracking_.push_back({rect, owner, userData, assumeInside});
  // The tag is the count after adding, so the first rectangle gets 1.
  return int(tracking_.size());
}

void View::drawRect(const Rect &) {}
void View::mouseEntered(const Event &) {}
void View::mouseDown(const Event &) {}

ViewWidget::ViewWidget(View *view) : view_(view) {
  // Without this Qt reports moves only while a button is held, and hovering would go unnoticed.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

void ViewWidget::resetTracking() {
  if (view_)
    for (auto &t : view_->trackingRects())
      t.inside = false;
}

void ViewWidget::paintEvent(QPaintEvent *) {
  if (!view_)
    return;
  QPainter painter(this);
  GraphicsContext context(painter);
  view_->drawRect(view_->bounds());
}

void ViewWidget::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !view_) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  // Comes last, as the handler may destroy this widget.
  view_->mouseDown(Event());
}

void ViewWidget::mouseMoveEvent(QMouseEvent *event) { pointerAt(event->globalPosition()); }

void ViewWidget::enterEvent(QEnterEvent *event) { pointerAt(event->globalPosition()); }

void ViewWidget::leaveEvent(QEvent *) { resetTracking(); }

void ViewWidget::pointerAt(const QPointF &globalPos) {
  if (!view_)
    return;
  // Rows that appear or move under a resting pointer get Enter events without any movement;
  // only real movement may move the selection.
  if (MenuWindow *menu = menuWindowOf(this)) {
    // Returning before the loop leaves the inside flags alone, so the next real movement can still
    // report an entry.
    if (menu->isRebuilding() || menu->isRestingPointer(globalPos))
      return;
    menu->pointerMoved();
  }
  const QPointF local = mapFromGlobal(globalPos);
  // mouseEntered may delete this widget or its view, or add rectangles; hence the checks each
  // round and the index instead of an iterator.
  QPointer<ViewWidget> self(this);
  for (size_t i = 0; self && view_ && i < view_->trackingRects().size(); ++i) {
    View::TrackingRect &t = view_->trackingRects()[i];
    const bool inside = t.rect.contains(local);
    if (inside && !t.inside) {
      // Set before the call, because a rectangle added by the handler can move the vector's
      // storage and leave `t` dangling.
      t.inside = true;
      if (QPointer<View> owner = t.owner)
        owner->mouseEntered(Event());
    } else if (!inside) {
      // Lets the rectangle report again: for one spanning x 0 to 100, a pointer going 50, 120, 60
      // enters twice.
      t.inside = false;
    }
  }
}

} // namespace platform
