#include "platform/desktop/TextField.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/Widgets_p.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// An icon drawn at run time on a 16-unit grid, scaled to the size asked for, device pixels
// included, so it is sharp at any pixel ratio and needs no icon theme.
class DrawnIconEngine : public QIconEngine {
public:
  void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
    const double unit = std::min(rect.width(), rect.height()) / 16.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    painter->scale(unit, unit);
    draw(*painter);
    painter->restore();
  }
  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    // The field draws its icons with each of its paints, that is with each keystroke.
    if (pixmap_.size() != size) {
      pixmap_ = QPixmap(size);
      pixmap_.fill(Qt::transparent);
      QPainter painter(&pixmap_);
      paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    return pixmap_;
  }

protected:
  virtual void draw(QPainter &painter) const = 0;

private:
  QPixmap pixmap_;
};

// The search field's magnifier.
class MagnifierEngine final : public DrawnIconEngine {
public:
  QIconEngine *clone() const override { return new MagnifierEngine; }

private:
  void draw(QPainter &painter) const override {
    painter.setPen(QPen(QColor(110, 110, 110), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2, 2, 8, 8));
    painter.drawLine(QPointF(9, 9), QPointF(14, 14));
  }
};

QIcon searchIcon() { return QIcon(new MagnifierEngine); }

// The clear button's cross in a filled circle.
class ClearEngine final : public DrawnIconEngine {
public:
  QIconEngine *clone() const override { return new ClearEngine; }

private:
  void draw(QPainter &painter) const override {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 150, 150));
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
  }
};

// WORKAROUND: QLineEdit asks its style for the clear button's icon, and Qt's styles look it up in
// the icon theme, some 9 ms at start. The search field's
// style answers that one question with a drawn icon and leaves the rest to the application's.
class ClearIconStyle final : public QProxyStyle {
public:
  ClearIconStyle() : QProxyStyle(QApplication::style()->name()) {}
  QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override {
    if (icon == SP_LineEditClearButton)
      return QIcon(new ClearEngine);
    return QProxyStyle::standardIcon(icon, option, widget);
  }
};

// One for all search fields, gone with the application (the fields go first).
QStyle *searchFieldStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new ClearIconStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style;
}

} // namespace

LineEditWidget::LineEditWidget(QWidget *parent, TextField::Kind kind) : QLineEdit(parent), kind_(kind) {
  if (kind == TextField::Kind::Secure) {
    setEchoMode(QLineEdit::Password);
  } else if (kind == TextField::Kind::Search) {
    setStyle(searchFieldStyle());
    setClearButtonEnabled(true);
    QAction *search = addAction(searchIcon(), QLineEdit::LeadingPosition);
    search->setToolTip(QCoreApplication::translate("TextField", "Search"));
    QObject::connect(search, &QAction::triggered, this, [this] {
      if (field_)
        field_->sendAction();
    });
  }
  QObject::connect(this, &QLineEdit::textEdited, this, [this] {
    if (field_ && field_->delegate())
      field_->delegate()->controlTextDidChange({QStringLiteral("ControlTextDidChange"), field_});
  });
}

// The clear button shows with the first character (and fades out after the last) and widens
// QLineEdit's size hints by its own width, which would widen the menu the field is in: a search
// field keeps the hints it had at rest, before any text.
QSize LineEditWidget::sizeHint() const {
  if (kind_ != TextField::Kind::Search)
    return QLineEdit::sizeHint();
  if (!restHint_.isValid())
    restHint_ = QLineEdit::sizeHint();
  return restHint_;
}

QSize LineEditWidget::minimumSizeHint() const {
  if (kind_ != TextField::Kind::Search)
    return QLineEdit::minimumSizeHint();
  if (!restMinimum_.isValid())
    restMinimum_ = QLineEdit::minimumSizeHint();
  return restMinimum_;
}

void LineEditWidget::changeEvent(QEvent *event) {
  // A new font or style changes the hints at rest too.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    restHint_ = QSize();
    restMinimum_ = QSize();
  }
  QLineEdit::changeEvent(event);
}

void LineEditWidget::keyPressEvent(QKeyEvent *event) {
  const Selector command = commandSelectorForKey(event->key());
  if (!command.isEmpty() && field_ && field_->delegate()) {
    const Event current(charactersForKey(event->key(), event->text()));
    Application *app = Application::shared();
    const Event *previous = app ? app->currentEvent() : nullptr;
    if (app)
      app->setCurrentEvent(&current);
    QPointer<LineEditWidget> self(this);
    const bool handled = field_->delegate()->controlTextViewDoCommandBySelector(field_, this, command);
    if (app)
      app->setCurrentEvent(previous);
    if (handled || !self) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

TextField::TextField(Kind kind) : TextField(new LineEditWidget(nullptr, kind), kind) {}

TextField::TextField(QWidget *lineEdit, Kind kind)
    : Control(lineEdit, lineEdit->parentWidget() == nullptr), kind_(kind) {
  if (auto *w = dynamic_cast<LineEditWidget *>(lineEdit))
    w->setField(this);
}

TextField::TextField(Kind kind, std::shared_ptr<WidgetBuilder> builder) : Control(std::move(builder)), kind_(kind) {}

std::shared_ptr<TextField> TextField::wrap(QWidget *lineEdit, Kind kind) {
  return std::shared_ptr<TextField>(new TextField(lineEdit, kind));
}

std::shared_ptr<TextField> TextField::awaitingWidget(Kind kind, std::shared_ptr<WidgetBuilder> builder) {
  return std::shared_ptr<TextField>(new TextField(kind, std::move(builder)));
}

void TextField::takeBuiltWidget(QWidget *lineEdit) {
  Control::takeBuiltWidget(lineEdit);
  if (auto *w = dynamic_cast<LineEditWidget *>(lineEdit))
    w->setField(this);
  if (keptText_)
    setStringValue(*keptText_);
  keptText_.reset();
  if (!problem_.isEmpty())
    showProblem();
}

QString TextField::stringValue() const {
  if (awaitsWidget() && keptText_)
    return *keptText_;
  auto *edit = qobject_cast<QLineEdit *>(qtWidget());
  return edit ? edit->text() : QString();
}

void TextField::setStringValue(const QString &value) {
  // Cut as QLineEdit's own limit would cut it (the description sets no other), so that the text
  // read back is the same before and after the widget is made.
  constexpr int kLineEditMaxLength = 32767;
  if (awaitsWidget()) {
    keptText_ = value.left(kLineEditMaxLength);
    return;
  }
  // setText() raises textChanged only; change notices follow textEdited, the user's edits.
  if (auto *edit = qobject_cast<QLineEdit *>(builtWidget()))
    edit->setText(value);
}

void TextField::setProblem(const QString &reason) {
  if (reason == problem_ || (!awaitsWidget() && !qobject_cast<QLineEdit *>(builtWidget())))
    return;
  problem_ = reason;
  if (!awaitsWidget())
    showProblem();
}

void TextField::showProblem() {
  auto *edit = qobject_cast<QLineEdit *>(builtWidget());
  if (!edit)
    return;
  // A tinted background, whatever the style; the reason for a screen reader and a hover.
  QPalette palette = edit->palette();
  if (problem_.isEmpty())
    palette.setBrush(QPalette::Base, QPalette().brush(QPalette::Base));
  else
    palette.setColor(QPalette::Base, QColor(255, 214, 214));
  edit->setPalette(palette);
  edit->setToolTip(problem_);
  edit->setAccessibleDescription(problem_);
}

void TextField::didTakeBuiltWidgets() {
  // Given once the field's panel is where it goes: moving a widget to another window takes its
  // focus away.
  if (std::exchange(keptFocus_, false))
    becomeFirstResponder();
}

bool TextField::becomeFirstResponder() {
  if (awaitsWidget()) {
    keptFocus_ = true;
    return true;
  }
  QWidget *w = builtWidget();
  if (!w)
    return false;
  w->setFocus(Qt::PopupFocusReason);
  return true;
}

bool TextField::hasKeyboardFocus() const {
  // A field not made yet cannot have the keyboard.
  QWidget *w = builtWidget();
  return w && w->window()->focusWidget() == w;
}

} // namespace platform
