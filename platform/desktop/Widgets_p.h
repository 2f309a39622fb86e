#pragma once

// The Qt widgets behind the platform's views. Only the platform layer includes this file.

#include "platform/desktop/Button.h"
#include "platform/desktop/DesktopSession.h"
#include "platform/desktop/MenuPlacement.h"
#include "platform/desktop/TextField.h"
#include "platform/desktop/TrayClick.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QVBoxLayout;
class QWindow;

namespace platform {

class Menu;
class MenuItem;
class View;
class WindowPlacer;

// Draws a custom view and turns pointer events into its tracking and click operations.
class ViewWidget final : public QWidget {
public:
  explicit ViewWidget(View *view);
  void resetTracking();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  void pointerAt(const QPointF &globalPos);
  QPointer<View> view_;
};

class LineEditWidget final : public QLineEdit {
public:
  LineEditWidget(QWidget *parent, TextField::Kind kind);
  void setField(TextField *field) { field_ = field; }
  TextField::Kind kind() const { return kind_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  TextField::Kind kind_;
  QPointer<TextField> field_;
  mutable QSize restHint_;
  mutable QSize restMinimum_;
};

class ButtonWidget final : public QAbstractButton {
public:
  explicit ButtonWidget(QWidget *parent);
  void setButton(Button *button) { button_ = button; }
  QSize sizeHint() const override;
  // The cell changed: the next paint draws the look again.
  void forgetLook() { look_ = QPixmap(); }
  bool keepsLook() const { return !look_.isNull(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  // A key out of sight keeps no pixels: the menu stays closed most of the day.
  void hideEvent(QHideEvent *event) override;

private:
  // What the look depends on: a paint with the same key draws the cached pixels again (the menu
  // window repaints all of itself each time it changes size).
  struct LookKey {
    QSize size;
    qreal pixelRatio = 0;
    bool down = false;
    QString title;
    QFont font;
    int tag = 0;
    const void *cell = nullptr;
    QString image;
    qint64 palette = 0;
    const void *style = nullptr;
    bool operator==(const LookKey &) const = default;
  };
  QPointer<Button> button_;
  LookKey lookKey_;
  QPixmap look_;
};

// The pop-up window of a menu: one row widget per item, top to bottom. A Qt::Popup on X11, a
// managed window on Wayland (see MenuWindowMode).
class MenuWindow final : public QWidget {
public:
  explicit MenuWindow(Menu *menu);
  ~MenuWindow() override;
  // Lays the rows out again after a change of items or views.
  void rebuild();
  // A row's view changed: laid out again, unless the rows were never laid out.
  void viewChanged();
  // The row now at `index` entered the menu; the row that was at `index` left it.
  void insertRow(int index);
  void removeRow(int index, const MenuItem *item);
  // The rows are laid out once something needs them: the window opening or asked for, a row's
  // view made. Until then rows that come and go cost nothing: the start-up does not wait for the
  // font that the standard rows measure their titles with.
  bool isLaidOut() const { return laidOut_; }
  // Defers fitting the window to the rows until the last batch ends.
  void beginBatch() { ++batches_; }
  void endBatch();
  // Shows the window for a click: places it, gives it the keyboard, hands it to the placer.
  void open(const TrayClick &click);
  bool isRebuilding() const { return rebuilding_; }
  // The pointer has not moved since the last rebuild: an Enter there is no movement.
  bool isRestingPointer(const QPointF &globalPos) const;
  void pointerMoved() { hasRestingPointer_ = false; }
  void detachAll();
  void refreshRow(const MenuItem *item);
  void setDesktopSession(const DesktopSession &session, std::unique_ptr<WindowPlacer> placer);
  const DesktopSession &desktopSession();

protected:
  bool event(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QWidget *standardRow(MenuItem *item);
  QWidget *widgetFor(MenuItem *item);
  // Fits now, or at the end of the batch.
  void rowsChanged();
  void rememberPointer();
  bool isManaged() const;
  // Takes the size of the rows (the width fixed while open) and goes where it belongs.
  void fit();
  void place();
  QPoint targetFor(const QRect &anchor, const QSize &size);
  void focusWindowChanged(QWindow *now);

  Menu *menu_;
  QVBoxLayout *layout_;
  std::map<const MenuItem *, QPointer<QWidget>> standardRows_;
  std::vector<QPointer<QWidget>> shown_;
  bool rebuilding_ = false;
  bool laidOut_ = false;
  int batches_ = 0;
  bool fitPending_ = false;
  QPointF restingPointer_;
  bool hasRestingPointer_ = false;
  std::optional<DesktopSession> session_;
  std::unique_ptr<WindowPlacer> placer_;
  // Where this opening is anchored; none: wherever the placer finds the pointer.
  std::optional<QRect> anchor_;
  QString activationToken_;
  std::optional<MenuSide> side_;
  // Set at opening, so that nothing the rows or the search field ask for widens the menu.
  int openWidth_ = 0;
  QSize placedSize_;
  bool hadFocus_ = false;
};

MenuWindow *menuWindowOf(const QWidget *widget);
// A window of the app's own: a menu, a platform window, or one they opened.
bool isAppWindow(const QWindow *window);

} // namespace platform
