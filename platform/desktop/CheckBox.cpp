#include "platform/desktop/CheckBox.h"

#include <QCheckBox>

namespace platform {

CheckBox::CheckBox(QWidget *checkBox) : Control(checkBox, false) {
  if (auto *box = qobject_cast<QCheckBox *>(checkBox))
    QObject::connect(box, &QCheckBox::clicked, this, [this] { sendAction(); });
}

std::shared_ptr<CheckBox> CheckBox::wrap(QWidget *checkBox) {
  return std::shared_ptr<CheckBox>(new CheckBox(checkBox));
}

bool CheckBox::isOn() const {
  auto *box = qobject_cast<QCheckBox *>(qtWidget());
  return box && box->isChecked();
}

void CheckBox::setOn(bool on) {
  if (auto *box = qobject_cast<QCheckBox *>(qtWidget()))
    box->setChecked(on);
}

void CheckBox::performClick() {
  if (auto *box = qobject_cast<QCheckBox *>(qtWidget()))
    box->click();
}

} // namespace platform
