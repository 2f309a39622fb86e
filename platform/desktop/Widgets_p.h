#pragma once

// The Qt widgets behind the platform's views. Only the platform layer includes this file.

#include "platform/desktop/Button.h"
#include "platform/desktop/TextField.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <map>

class QVBoxLayout;

namespace platform {

class Menu;
class MenuItem;
class View;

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

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  TextField::Kind kind_;
  QPointer<TextField> field_;
};

class ButtonWidget final : public QAbstractButton {
public:
  explicit ButtonWidget(QWidget *parent);
  void setButton(Button *button) { button_ = button; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QPointer<Button> button_;
};

// The pop-up window of a menu: one row widget per item, top to bottom.
class MenuWindow final : public QWidget {
public:
  explicit MenuWindow(Menu *menu);
  ~MenuWindow() override;
  // Lays the rows out again after a change of items or views.
  void rebuild();
  void setAnchor(const QRectF &anchor) {
    anchor_ = anchor;
    placed_ = false;
  }
  void place();
  bool isRebuilding() const { return rebuilding_; }
  // The pointer has not moved since the last rebuild: an Enter there is no movement.
  bool isRestingPointer(const QPointF &globalPos) const;
  void pointerMoved() { hasRestingPointer_ = false; }
  void detachAll();
  void refreshRow(const MenuItem *item);

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QWidget *standardRow(MenuItem *item);
  void rememberPointer();

  Menu *menu_;
  QVBoxLayout *layout_;
  std::map<const MenuItem *, QPointer<QWidget>> standardRows_;
  std::vector<QPointer<QWidget>> shown_;
  bool rebuilding_ = false;
  QPointF restingPointer_;
  bool hasRestingPointer_ = false;
  QRectF anchor_;
  bool placed_ = false;
  bool above_ = false;
};

MenuWindow *menuWindowOf(const QWidget *widget);

} // namespace platform
