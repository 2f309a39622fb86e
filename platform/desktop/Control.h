#pragma once

#include "platform/desktop/Object.h"
#include "platform/desktop/View.h"

namespace platform {

// A view that sends an action to a target (or, with none, to the application's delegate).
class Control : public View {
  Q_OBJECT

public:
  using View::View;
  const Selector &action() const { return action_; }
  void setAction(const Selector &action) { action_ = action; }
  Responder *target() const { return target_; }
  void setTarget(Responder *target) { target_ = target; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // Sends the action as a user's click would.
  bool sendAction();

private:
  Selector action_;
  Responder *target_ = nullptr;
  int tag_ = 0;
};

} // namespace platform
