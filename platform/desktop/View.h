#pragma once

#include "platform/desktop/Event.h"
#include "platform/desktop/Geometry.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace platform {

class Window;
class WidgetBuilder;

// A rectangle on screen that draws itself and takes the pointer. Subclasses override the
// event operations; the platform calls them on the main thread.
class View : public QObject {
  Q_OBJECT

public:
  explicit View(const Rect &frame);
  ~View() override;

  Rect frame() const;
  Rect bounds() const { return Rect(Point(0, 0), frame().size()); }
  void setFrame(const Rect &frame);
  // The window the view is in now, or none.
  Window *window() const;
  // Asks for the whole view to be drawn again.
  void setNeedsDisplay();
  // A hidden view is not drawn, and its window's layout closes up over it.
  bool isHidden() const;
  void setHidden(bool hidden);
  // The owner gets `mouseEntered` when the pointer moves into the rectangle (in this view's
  // coordinates). Returns a tag for the rectangle.
  int addTrackingRect(const Rect &rect, View *owner, void *userData, bool assumeInside);

  virtual void drawRect(const Rect &dirtyRect);
  virtual void mouseEntered(const Event &event);
  virtual void mouseDown(const Event &event);

  // The Qt widget behind the view; for the platform layer and tests only. A view made without its
  // widget has it made now.
  QWidget *qtWidget() const;
  // The view that a widget stands for, or none.
  static View *forWidget(const QWidget *widget);

  struct TrackingRect {
    Rect rect;
    QPointer<View> owner;
    void *userData;
    bool inside;
  };
  std::vector<TrackingRect> &trackingRects() { return tracking_; }

  // For the platform: the builder made the widget of a view made without one. The view takes it
  // (its window owns it; a view standing alone owns it itself and takes its natural size when its
  // frame is first asked for, unless one was asked for before) and hands it what was set meanwhile;
  // subclasses add their own part.
  virtual void takeBuiltWidget(QWidget *widget);
  // For the platform: all the widgets of the builder were handed over; what needs the others
  // (a field's focus, once its panel is in its window) is done now.
  virtual void didTakeBuiltWidgets() {}
  // True while the widget waits for its builder.
  bool awaitsWidget() const { return builder_ != nullptr; }
  // For the platform: the widget as it is, none while it waits for its builder.
  QWidget *builtWidget() const;

Q_SIGNALS:
  // The view's widget was made after the view (see WidgetBuilder); a menu puts it in its row then.
  void widgetMade();

protected:
  // Wraps a widget the platform made (from the interface description, or a control's own).
  // `sizeOnFirstUse`: the widget takes its natural size only when its frame or widget is first
  // asked for (laying out text costs milliseconds that the start need not wait for).
  View(QWidget *widget, bool ownsWidget, bool sizeOnFirstUse = false);
  // A view whose widget `builder` makes on first use. Until then, what start-up and the menu set
  // (hidden, texts, choices) is kept here; anything else has the widget made first.
  // `standsAlone`: a view in no window of the description (the remote panel), as `sizeOnFirstUse`.
  explicit View(std::shared_ptr<WidgetBuilder> builder, bool standsAlone = false);

private:
  void attach(QWidget *widget);
  void takeNaturalSizeIfPending() const;

  QPointer<QObject> widget_; // a QWidget
  bool ownsWidget_;
  std::shared_ptr<WidgetBuilder> builder_;
  bool standsAlone_ = false;
  std::optional<bool> keptHidden_;
  std::optional<Rect> keptFrame_;
  mutable Rect frame_;
  mutable bool sizePending_ = false;
  std::vector<TrackingRect> tracking_;
};

} // namespace platform
