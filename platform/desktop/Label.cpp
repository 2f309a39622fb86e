#include "platform/desktop/Label.h"

#include <QLabel>

namespace platform {

Label::Label(QWidget *label) : View(label, false) {}

std::shared_ptr<Label> Label::wrap(QWidget *label) { return std::shared_ptr<Label>(new Label(label)); }

QString Label::stringValue() const {
  auto *label = qobject_cast<QLabel *>(qtWidget());
  return label ? label->text() : QString();
}

void Label::setStringValue(const QString &value) {
  if (auto *label = qobject_cast<QLabel *>(qtWidget()))
    label->setText(value);
}

} // namespace platform
