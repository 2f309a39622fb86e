#pragma once

#include "platform/desktop/Event.h"
#include "platform/desktop/Geometry.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace platform {

class Window;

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

  // The Qt widget behind the view; for the platform layer and tests only.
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

protected:
  // Wraps a widget the platform made (from the interface description, or a control's own).
  // `sizeOnFirstUse`: the widget takes its natural size only when its frame or widget is first
  // asked for (laying out text costs milliseconds that the start need not wait for).
  View(QWidget *widget, bool ownsWidget, bool sizeOnFirstUse = false);

private:
  void attach(QWidget *widget);
  void takeNaturalSizeIfPending() const;

  QPointer<QObject> widget_; // a QWidget
  bool ownsWidget_;
  mutable Rect frame_;
  mutable bool sizePending_ = false;
  std::vector<TrackingRect> tracking_;
};

} // namespace platform
