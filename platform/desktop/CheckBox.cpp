/*
 * Lets a check box be set and read before its widget exists: setOn keeps the state, isOn answers
 * from it, and takeBuiltWidget applies it once the widget is there.
 */
#include "platform/desktop/CheckBox.h"

#include <QCheckBox>

namespace platform {

CheckBox::CheckBox(QWidget *checkBox) : Control(checkBox, false) { listen(checkBox); }

CheckBox::CheckBox(std::shared_ptr<WidgetBuilder> builder) : Control(std::move(builder)) {}

void CheckBox::listen(QWidget *checkBox) {
  // Unlike toggled, clicked is not emitted by setChecked(), so neither setOn nor applying the kept
  // state sends an action.
  if (auto *box = qobject_cast<QCheckBox *>(checkBox))
    QObject::connect(box, &QCheckBox::clicked, this, [this] { sendAction(); });
}

std::shared_ptr<CheckBox> CheckBox::wrap(QWidget *checkBox) {
  return std::shared_ptr<CheckBox>(new CheckBox(checkBox));
}

std::shared_ptr<CheckBox> CheckBox::awaitingWidget(std::shared_ptr<WidgetBuilder> builder) {
  return std::shared_ptr<CheckBox>(new CheckBox(std::move(builder)));
}

void CheckBox::takeBuiltWidget(QWidget *checkBox) {
  Control::takeBuiltWidget(checkBox);
  listen(checkBox);
  if (keptOn_)
    setOn(*keptOn_);
  keptOn_.reset();
}

bool CheckBox::isOn() const {
  if (awaitsWidget() && keptOn_)
    return *keptOn_;
  // With no kept state, only the widget knows the description's setting, so it is asked for here.
  auto *box = qobject_cast<QCheckBox *>(qtWidget());
  return box && box->isChecked();
}

void CheckBox::setOn(bool on) {
  if (awaitsWidget())
    keptOn_ = on;
  else if (auto *box = qobject_cast<QCheckBox *>(builtWidget()))
    box->setChecked(on);
}

void CheckBox::performClick() {
  if (auto *box = qobject_cast<QCheckBox *>(qtWidget()))
    box->click();
}

} // namespace platform
