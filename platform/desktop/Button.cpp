/*
 * Draws push buttons through a replaceable cell and keeps the result as a picture. On a paint,
 * ButtonWidget compares a key of its state with the one last drawn; only when they differ does it
 * pass title, font, tag and pressed state to the cell and let the cell draw into an image. Button
 * joins the two, and a click on the widget comes back to it as sendAction. A Button can exist
 * before its widget, in which case takeBuiltWidget hands over a title set meanwhile.
 */
#include "platform/desktop/Button.h"

#include "platform/desktop/Widgets_p.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>

namespace platform {

AttributedString ButtonCell::attributedTitle() const {
  TextAttributes attributes;
  attributes.paragraphStyle = ParagraphStyle{TextAlignment::Center};
  attributes.font = font_;
  attributes.foregroundColor = Color::fromQColor(QPalette().color(QPalette::Active, QPalette::ButtonText));
  return AttributedString(title_, attributes);
}

void ButtonCell::drawWithFrame(const Rect &frame, View *controlView) {
  drawBezelWithFrame(frame, controlView);
  if (image_.isValid())
    drawImage(image_, frame, controlView);
  drawTitle(attributedTitle(), frame, controlView);
}

void ButtonCell::drawBezelWithFrame(const Rect &frame, View *controlView) {
  GraphicsContext *context = GraphicsContext::currentContext();
  if (!context)
    return;
  QStyleOptionButton option;
  option.rect = frame.toRect();
  option.state = QStyle::State_Enabled | (highlighted_ ? QStyle::State_Sunken : QStyle::State_Raised);
  QWidget *widget = controlView ? controlView->qtWidget() : nullptr;
  QStyle *style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_PushButtonBevel, &option, &context->painter(), widget);
}

void ButtonCell::drawImage(const Image &image, const Rect &frame, View *) {
  GraphicsContext *context = GraphicsContext::currentContext();
  if (!context || !image.isValid())
    return;
  const QPixmap pixmap(image.path());
  // In device-independent units a 32-pixel picture of ratio 2 is 16 wide, so in a frame from 0 to
  // 40 it starts at 20 - 8 = 12.
  const QSizeF size = pixmap.deviceIndependentSize();
  const QPointF origin(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2);
  context->painter().drawPixmap(origin, pixmap);
}

Rect ButtonCell::drawTitle(const AttributedString &title, const Rect &frame, View *) {
  title.drawInRect(frame);
  return frame;
}

ButtonWidget::ButtonWidget(QWidget *parent) : QAbstractButton(parent) {
  // A click must not take the keyboard away from the search field.
  setFocusPolicy(Qt::NoFocus);
  QObject::connect(this, &QAbstractButton::pressed, this, [this] { update(); });
  QObject::connect(this, &QAbstractButton::released, this, [this] { update(); });
  QObject::connect(this, &QAbstractButton::clicked, this, [this] {
    if (button_)
      button_->sendAction();
  });
}

QSize ButtonWidget::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
  // A text 50 wide and 14 high gives 66 by 26: 50 + 16 exceeds 36, but 14 + 10 stays below 26.
  return QSize(std::max(36, text.width() + 16), std::max(26, text.height() + 10));
}

void ButtonWidget::paintEvent(QPaintEvent *) {
  if (!button_ || !button_->cell())
    return;
  ButtonCell *cell = button_->cell();
  // What the look depends on belongs in this key, or a paint shows the old picture again.
  const LookKey key{size(),
                    devicePixelRatio(),
                    isDown(),
                    text(),
                    font(),
                    button_->tag(),
                    cell,
                    cell->image().path(),
                    palette().cacheKey(),
                    style()};
  if (look_.isNull() || !(key == lookKey_)) {
    // The widget's values replace the cell's before it draws, so a title or tag set on the cell
    // directly does not last.
    cell->setHighlighted(key.down);
    cell->setTitle(key.title);
    cell->setFont(Font::fromQFont(font()));
    cell->setTag(key.tag);
    // A 36 by 26 button at ratio 2 gets 72 by 52 pixels, while the painter goes on counting in 36
    // by 26.
    QImage image(size() * key.pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.pixelRatio);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      // What a painter on the widget itself would start from.
      painter.setFont(font());
      painter.setPen(palette().color(foregroundRole()));
      painter.setBrush(palette().brush(backgroundRole()));
      GraphicsContext context(painter);
      cell->drawWithFrame(Rect(rect()), button_);
    }
    // A copy: a picture keeps the paint engine it was drawn with (70 KB for the 32 keys), and the
    // look is drawn again only when its key changes.
    look_ = QPixmap::fromImage(image.copy());
    lookKey_ = key;
  }
  QPainter(this).drawPixmap(0, 0, look_);
}

void ButtonWidget::hideEvent(QHideEvent *event) {
  QAbstractButton::hideEvent(event);
  forgetLook();
}

Button::Button() : Button(new ButtonWidget(nullptr)) {}

// The flag is true only for a widget without a parent, as the default constructor makes it; a
// widget with one is deleted by that parent.
Button::Button(QWidget *buttonWidget) : Control(buttonWidget, buttonWidget->parentWidget() == nullptr) {
  if (auto *w = dynamic_cast<ButtonWidget *>(buttonWidget))
    w->setButton(this);
  cell_ = std::make_unique<ButtonCell>();
}

Button::Button(std::shared_ptr<WidgetBuilder> builder)
    : Control(std::move(builder)), cell_(std::make_unique<ButtonCell>()) {}

std::shared_ptr<Button> Button::wrap(QWidget *buttonWidget) {
  return std::shared_ptr<Button>(new Button(buttonWidget));
}

std::shared_ptr<Button> Button::awaitingWidget(std::shared_ptr<WidgetBuilder> builder) {
  return std::shared_ptr<Button>(new Button(std::move(builder)));
}

void Button::takeBuiltWidget(QWidget *buttonWidget) {
  // The base call comes first: while awaitsWidget() holds, setTitle would only keep the title
  // again, and the reset below would then lose it.
  Control::takeBuiltWidget(buttonWidget);
  if (auto *w = dynamic_cast<ButtonWidget *>(buttonWidget))
    w->setButton(this);
  if (keptTitle_)
    setTitle(*keptTitle_);
  keptTitle_.reset();
}

void Button::setCell(std::unique_ptr<ButtonCell> cell) {
  cell_ = cell ? std::move(cell) : std::make_unique<ButtonCell>();
  // A new cell may sit where the old one was: its address says nothing.
  if (auto *w = dynamic_cast<ButtonWidget *>(builtWidget()))
    w->forgetLook();
  setNeedsDisplay();
}

QString Button::title() const {
  if (awaitsWidget() && keptTitle_)
    return *keptTitle_;
  // The description's title, translated, is the made widget's.
  auto *w = qobject_cast<QAbstractButton *>(qtWidget());
  return w ? w->text() : QString();
}

void Button::setTitle(const QString &title) {
  if (awaitsWidget())
    keptTitle_ = title;
  else if (auto *w = qobject_cast<QAbstractButton *>(builtWidget()))
    w->setText(title);
}

void Button::performClick() {
  // On a disabled button click() does nothing; otherwise its clicked signal reaches sendAction
  // through ButtonWidget's connection.
  if (auto *w = qobject_cast<QAbstractButton *>(qtWidget()))
    w->click();
}

} // namespace platform
