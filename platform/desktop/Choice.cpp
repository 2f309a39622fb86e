/*
 * Runs a set of radio buttons as one control that can be used before its widgets exist. Until then
 * the number of options comes from the constructor and a chosen index is only kept.
 * takeBuiltWidget then makes the button group and applies that index, after which the group holds
 * the choice.
 */
#include "platform/desktop/Choice.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QWidget>

namespace platform {

Choice::Choice(QWidget *container) : Control(container, false) { makeGroup(container); }

Choice::Choice(int options, std::shared_ptr<WidgetBuilder> builder)
    : Control(std::move(builder)), awaitedOptions_(options) {}

void Choice::makeGroup(QWidget *container) {
  group_ = new QButtonGroup(container);
  group_->setExclusive(true);
  int id = 0;
  // The ids follow the order in which the buttons are found, so three options get 0, 1 and 2, and
  // these are the indexes callers use.
  for (QRadioButton *option : container->findChildren<QRadioButton *>())
    group_->addButton(option, id++);
  // Only the user's clicks (and the arrow keys between options) send the action, not the program's
  // own choosing.
  QObject::connect(group_, &QButtonGroup::idClicked, this, [this] { sendAction(); });
}

std::shared_ptr<Choice> Choice::wrap(QWidget *container) { return std::shared_ptr<Choice>(new Choice(container)); }

std::shared_ptr<Choice> Choice::awaitingWidget(int options, std::shared_ptr<WidgetBuilder> builder) {
  return std::shared_ptr<Choice>(new Choice(options, std::move(builder)));
}

void Choice::takeBuiltWidget(QWidget *container) {
  Control::takeBuiltWidget(container);
  // The group must exist before the kept index is applied, as setSelectedIndex looks the option up
  // in it.
  makeGroup(container);
  if (keptIndex_)
    setSelectedIndex(*keptIndex_);
  keptIndex_.reset();
}

QButtonGroup *Choice::group() const {
  // Called for its effect: having the widgets made runs takeBuiltWidget, which sets group_.
  qtWidget();
  return group_;
}

int Choice::numberOfOptions() const {
  if (awaitsWidget())
    return awaitedOptions_;
  return group_ ? int(group_->buttons().size()) : 0;
}

int Choice::selectedIndex() const {
  if (awaitsWidget() && keptIndex_)
    return *keptIndex_;
  QButtonGroup *options = group();
  // checkedId() is -1 too when no button is checked.
  return options ? options->checkedId() : -1;
}

void Choice::setSelectedIndex(int index) {
  if (awaitsWidget()) {
    // As the group does, an index that names no option changes nothing.
    if (index >= 0 && index < awaitedOptions_)
      keptIndex_ = index;
    return;
  }
  if (QAbstractButton *option = group_ ? group_->button(index) : nullptr)
    option->setChecked(true);
}

void Choice::performClickOnOption(int index) {
  QButtonGroup *options = group();
  if (QAbstractButton *option = options ? options->button(index) : nullptr)
    option->click();
}

} // namespace platform
