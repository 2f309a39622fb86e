/*
 * Reads and writes a label's text, also before its widget exists: until then the text waits in
 * keptText_, and takeBuiltWidget passes it on to the QLabel.
 */
#include "platform/desktop/Label.h"

#include <QLabel>

namespace platform {

Label::Label(QWidget *label) : View(label, false) {}

Label::Label(std::shared_ptr<WidgetBuilder> builder) : View(std::move(builder)) {}

std::shared_ptr<Label> Label::wrap(QWidget *label) { return std::shared_ptr<Label>(new Label(label)); }

std::shared_ptr<Label> Label::awaitingWidget(std::shared_ptr<WidgetBuilder> builder) {
  return std::shared_ptr<Label>(new Label(std::move(builder)));
}

void Label::takeBuiltWidget(QWidget *label) {
  // The base takes the widget first: while awaitsWidget() still held, setStringValue would only
  // keep the text again, and the reset below would lose it.
  View::takeBuiltWidget(label);
  if (keptText_)
    setStringValue(*keptText_);
  keptText_.reset();
}

QString Label::stringValue() const {
  if (awaitsWidget() && keptText_)
    return *keptText_;
  auto *label = qobject_cast<QLabel *>(qtWidget());
  return label ? label->text() : QString();
}

void Label::setStringValue(const QString &value) {
  if (awaitsWidget())
    keptText_ = value;
  else if (auto *label = qobject_cast<QLabel *>(builtWidget()))
    label->setText(value);
}

} // namespace platform
