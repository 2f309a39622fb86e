#pragma once

#include "platform/desktop/Control.h"

#include <memory>

namespace platform {

// A box that is on or off; sends its action when the user switches it.
class CheckBox : public Control {
  Q_OBJECT

public:
  bool isOn() const;
  // Switches as the program; sends no action.
  void setOn(bool on);
  // Switches as a click would, sending the action.
  void performClick();

  // For the platform: wraps a check box the interface description made; its window owns it.
  static std::shared_ptr<CheckBox> wrap(QWidget *checkBox);

private:
  explicit CheckBox(QWidget *checkBox);
};

} // namespace platform
