#pragma once

#include "platform/desktop/Button.h"

// The remote's button face: a flat colour chosen by tag inside a bevel 4 wide, white titles.
class FreeboxButtonCell : public platform::ButtonCell {
public:
  static constexpr const char *className = "FreeboxButtonCell";

  void drawBezelWithFrame(const platform::Rect &frame, platform::View *controlView) override;
  void drawImage(const platform::Image &image, const platform::Rect &frame, platform::View *controlView) override;
  platform::Rect drawTitle(const platform::AttributedString &title, const platform::Rect &frame,
                           platform::View *controlView) override;
};

// The colours of one bezel: the face, the bevels along maxX and maxY, those along minX and minY.
struct BezelColours {
  platform::Color face;
  platform::Color maxEdges;
  platform::Color minEdges;
};

// Tags 1 to 4 are the red, blue, yellow and green keys; any other tag gets the plain face.
// Pressing darkens the face and swaps the light and dark bevels.
BezelColours bezelColours(int tag, bool pressed);
