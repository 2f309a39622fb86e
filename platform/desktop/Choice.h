#pragma once

#include "platform/desktop/Control.h"

#include <memory>
#include <optional>

class QButtonGroup;

namespace platform {

class WidgetBuilder;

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
  // For the platform: a choice of `options` options in a window whose widgets `builder` makes on
  // first use.
  static std::shared_ptr<Choice> awaitingWidget(int options, std::shared_ptr<WidgetBuilder> builder);
  void takeBuiltWidget(QWidget *container) override;

private:
  explicit Choice(QWidget *container);
  Choice(int options, std::shared_ptr<WidgetBuilder> builder);
  void makeGroup(QWidget *container);
  // Made with the widgets, if they are not yet.
  QButtonGroup *group() const;
  QButtonGroup *group_ = nullptr;
  int awaitedOptions_ = 0;
  std::optional<int> keptIndex_;
};

} // namespace platform
