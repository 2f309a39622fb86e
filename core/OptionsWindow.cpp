#include "core/AppDelegate.h"

#include "platform/desktop/Application.h"

bool AppDelegate::optionsFieldDoCommandBySelector(platform::Control *, QObject *, const platform::Selector &) {
  platform::Application *app = platform::Application::shared();
  const platform::Event *event = app ? app->currentEvent() : nullptr;
  if (!event || event->characters().isEmpty())
    return false;
  switch (event->characters().at(0).unicode()) {
  case platform::CarriageReturnCharacter:
  case platform::EnterCharacter:
  case platform::EscapeCharacter:
    // What is typed is saved as it is typed; closing saves once more.
    if (optionsWindow_)
      optionsWindow_->performClose(this);
    return true;
  default:
    return false;
  }
}
