#pragma once

#include "platform/desktop/Control.h"

#include <memory>
#include <optional>

namespace platform {

class WidgetBuilder;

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
  // For the platform: a check box of a window whose widgets `builder` makes on first use.
  static std::shared_ptr<CheckBox> awaitingWidget(std::shared_ptr<WidgetBuilder> builder);
  void takeBuiltWidget(QWidget *checkBox) override;

private:
  explicit CheckBox(QWidget *checkBox);
  explicit CheckBox(std::shared_ptr<WidgetBuilder> builder);
  void listen(QWidget *checkBox);
  std::optional<bool> keptOn_;
};

} // namespace platform
