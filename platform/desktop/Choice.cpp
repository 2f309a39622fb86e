#include "platform/desktop/Choice.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QWidget>

namespace platform {

Choice::Choice(QWidget *container) : Control(container, false), group_(new QButtonGroup(container)) {
  group_->setExclusive(true);
  int id = 0;
  for (QRadioButton *option : container->findChildren<QRadioButton *>())
    group_->addButton(option, id++);
  // Only the user's clicks (and the arrow keys between options) send the action, not the program's
  // own choosing.
  QObject::connect(group_, &QButtonGroup::idClicked, this, [this] { sendAction(); });
}

std::shared_ptr<Choice> Choice::wrap(QWidget *container) { return std::shared_ptr<Choice>(new Choice(container)); }

int Choice::numberOfOptions() const { return int(group_->buttons().size()); }

int Choice::selectedIndex() const { return group_->checkedId(); }

void Choice::setSelectedIndex(int index) {
  if (QAbstractButton *option = group_->button(index))
    option->setChecked(true);
}

void Choice::performClickOnOption(int index) {
  if (QAbstractButton *option = group_->button(index))
    option->click();
}

} // namespace platform
