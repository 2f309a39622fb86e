#pragma once

#include "platform/Button.h"

// The remote's button face: a flat colour chosen by tag inside a bevel 4 wide, white titles.
class FreeboxButtonCell : public platform::ButtonCell {
public:
  static constexpr const char *className = "FreeboxButtonCell";
};
