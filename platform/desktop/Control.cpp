/*
 * Sends a control's action through the shared application; without an action or application, it
 * reports false.
 */
#include "platform/desktop/Control.h"

#include "platform/desktop/Application.h"

namespace platform {

bool Control::sendAction() {
  if (action_.isEmpty())
    return false;
  Application *app = Application::shared();
  return app && app->sendAction(action_, target_, this);
}

} // namespace platform
