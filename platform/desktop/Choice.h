#pragma once

#include "platform/desktop/Control.h"

#include <memory>

class QButtonGroup;

namespace platform {

// A set of options of which one is chosen (radio buttons in one container of the interface
// description, numbered from 0 in their order there). Sends its action when the user picks one.
class Choice : public Control {
  Q_OBJECT

public:
  int numberOfOptions() const;
  // -1 when none is chosen.
  int selectedIndex() const;
  // Chooses as the program; sends no action.
  void setSelectedIndex(int index);
  // Chooses as a click on the option would, sending the action.
  void performClickOnOption(int index);

  // For the platform: wraps a container the interface description made; its window owns it.
  static std::shared_ptr<Choice> wrap(QWidget *container);

private:
  explicit Choice(QWidget *container);
  QButtonGroup *group_;
};

} // namespace platform
