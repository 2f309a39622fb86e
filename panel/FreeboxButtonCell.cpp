#include "panel/FreeboxButtonCell.h"

#include <algorithm>
#include <array>

using platform::AttributedString;
using platform::BezierPath;
using platform::Color;
using platform::GraphicsContext;
using platform::Point;
using platform::Rect;

namespace {

constexpr double bevelWidth = 4;

// The palette, in calibrated RGB.
const Color plainFace = Color::calibratedRGB(0.45, 0.40, 0.36, 1);
const Color bevelDark = Color::calibratedRGB(0.36, 0.33, 0.29, 1);
const Color bevelLight = Color::calibratedRGB(0.53, 0.48, 0.42, 1);

struct KeyFace {
  Color plain;
  Color pressed;
};

// The colour keys, indexed by tag - 1.
const std::array<KeyFace, 4> keyFaces{{
    {Color::calibratedRGB(0.59, 0, 0.02, 1), Color::calibratedRGB(0.30, 0, 0, 1)},          // red
    {Color::calibratedRGB(0.12, 0.67, 0.93, 1), Color::calibratedRGB(0.06, 0.32, 0.47, 1)}, // blue
    {Color::calibratedRGB(0.63, 0.70, 0, 1), Color::calibratedRGB(0.30, 0.35, 0, 1)},       // yellow
    {Color::calibratedRGB(0.20, 0.82, 0, 1), Color::calibratedRGB(0.10, 0.43, 0, 1)},       // green
}};

// Paints `frame` only where the quadrilateral lets it through.
void fillClipped(GraphicsContext &context, const BezierPath &frame, const Color &colour,
                 const std::array<Point, 4> &vertices) {
  context.saveGraphicsState();
  colour.set();
  BezierPath clip;
  clip.moveToPoint(vertices[0]);
  for (std::size_t i = 1; i < vertices.size(); ++i)
    clip.lineToPoint(vertices[i]);
  clip.closePath();
  clip.addClip();
  frame.fill();
  context.restoreGraphicsState();
}

} // namespace

BezelColours bezelColours(int tag, bool pressed) {
  const Color &maxEdges = pressed ? bevelLight : bevelDark;
  const Color &minEdges = pressed ? bevelDark : bevelLight;
  if (tag >= 1 && tag <= int(keyFaces.size())) {
    const KeyFace &key = keyFaces[std::size_t(tag - 1)];
    return {pressed ? key.pressed : key.plain, maxEdges, minEdges};
  }
  return {pressed ? bevelDark : plainFace, maxEdges, minEdges};
}

void FreeboxButtonCell::drawBezelWithFrame(const Rect &frame, platform::View *) {
  GraphicsContext *context = GraphicsContext::currentContext();
  if (!context)
    return;
  const BezelColours colours = bezelColours(tag(), isHighlighted());
  const double minX = frame.x(), minY = frame.y();
  const double maxX = minX + frame.width(), maxY = minY + frame.height();
  const double w = bevelWidth;

  context->saveGraphicsState();
  colours.face.set();
  BezierPath framePath;
  framePath.appendBezierPathWithRect(frame);
  framePath.fill();
  context->restoreGraphicsState();

  // Later bevels paint over earlier ones where they meet, so the order is part of the look.
  fillClipped(*context, framePath, colours.maxEdges,
              {{{maxX, minY}, {maxX, maxY}, {maxX - w, maxY - w}, {maxX - w, minY + w}}});
  fillClipped(*context, framePath, colours.maxEdges,
              {{{maxX - w, maxY - w}, {maxX, maxY}, {minX, maxY}, {minX + w, maxY - w}}});
  fillClipped(*context, framePath, colours.minEdges,
              {{{minX, minY}, {minX + w, minY + w}, {minX + w, maxY - w}, {minX, maxY}}});
  fillClipped(*context, framePath, colours.minEdges,
              {{{minX, minY}, {maxX, minY}, {maxX - w, minY + w}, {minX + w, minY + w}}});
}

// The face stands alone: a button's image is never drawn.
void FreeboxButtonCell::drawImage(const platform::Image &, const Rect &, platform::View *) {}

Rect FreeboxButtonCell::drawTitle(const AttributedString &title, const Rect &frame, platform::View *controlView) {
  GraphicsContext *context = GraphicsContext::currentContext();
  if (!context)
    return frame;
  context->graphicsPort().saveGState();
  context->setShouldAntialias(true);
  // A copy keeps the font and alignment the platform gave the title; only the colour changes.
  AttributedString white = title;
  white.beginEditing();
  // The cell's title gives the range; it never reaches past the text being drawn.
  white.addForegroundColor(Color::white(), 0, std::min(white.length(), int(this->title().size())));
  white.endEditing();
  ButtonCell::drawTitle(white, frame, controlView);
  context->graphicsPort().restoreGState();
  return frame;
}
