#include "panel/FreeboxButtonCell.h"
#include "platform/desktop/Graphics.h"

#include <QFont>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Bitmap;
using platform::Color;
using platform::Rect;

Color rgb(double r, double g, double b) { return Color::calibratedRGB(r, g, b, 1); }

// The palette, written out again here so that a slip in the cell's table shows.
const Color plainFace = rgb(0.45, 0.40, 0.36);
const Color dark = rgb(0.36, 0.33, 0.29);
const Color light = rgb(0.53, 0.48, 0.42);
const Color red = rgb(0.59, 0, 0.02), redPressed = rgb(0.30, 0, 0);
const Color green = rgb(0.20, 0.82, 0), greenPressed = rgb(0.10, 0.43, 0);
const Color blue = rgb(0.12, 0.67, 0.93), bluePressed = rgb(0.06, 0.32, 0.47);
const Color yellow = rgb(0.63, 0.70, 0), yellowPressed = rgb(0.30, 0.35, 0);

// The image holds 8-bit channels.
bool near(const Color &a, const Color &b) {
  const double tolerance = 1.5 / 255;
  return std::abs(a.redComponent() - b.redComponent()) <= tolerance &&
         std::abs(a.greenComponent() - b.greenComponent()) <= tolerance &&
         std::abs(a.blueComponent() - b.blueComponent()) <= tolerance &&
         std::abs(a.alphaComponent() - b.alphaComponent()) <= tolerance;
}

std::string describe(const Color &c) {
  return "(" + std::to_string(std::lround(c.redComponent() * 255)) + ", " +
         std::to_string(std::lround(c.greenComponent() * 255)) + ", " +
         std::to_string(std::lround(c.blueComponent() * 255)) + ", a " +
         std::to_string(std::lround(c.alphaComponent() * 255)) + ")";
}

// Large and bold, so that the strokes of a title cover whole pixels.
platform::Font titleFont() {
  QFont font;
  font.setPixelSize(22);
  font.setBold(true);
  return platform::Font::fromQFont(font);
}

struct CellCase {
  const char *name;
  int tag;
  bool pressed;
  double width, height; // of the frame, in units
  double scale;         // device pixels per unit
  bool withImage;
  // Expected at the frame's centre and in the middle of the bevel along each edge.
  Color centre, maxX, maxY, minX, minY;
};

constexpr double margin = 3; // around the frame, which must stay untouched

class CellDrawing : public testing::TestWithParam<CellCase> {
protected:
  // Draws the cell into a fresh bitmap with room around the frame.
  std::unique_ptr<Bitmap> draw(const QString &title) {
    const CellCase &c = GetParam();
    auto bitmap = std::make_unique<Bitmap>(int(c.width + 2 * margin), int(c.height + 2 * margin), c.scale);
    FreeboxButtonCell cell;
    cell.setTag(c.tag);
    cell.setHighlighted(c.pressed);
    cell.setTitle(title);
    cell.setFont(titleFont());
    if (c.withImage)
      cell.setImage(platform::Image(magentaImage()));
    {
      Bitmap::Drawing drawing(*bitmap);
      cell.drawWithFrame(Rect(margin, margin, c.width, c.height), nullptr);
    }
    return bitmap;
  }

  // The colour at a point given in units from the frame's corner.
  Color at(const Bitmap &bitmap, double x, double y) const {
    const double s = GetParam().scale;
    return bitmap.colorAt(int(std::floor((margin + x) * s)), int(std::floor((margin + y) * s)));
  }

  bool insideFrame(int px, int py) const {
    const CellCase &c = GetParam();
    const double x = (px + 0.5) / c.scale - margin, y = (py + 0.5) / c.scale - margin;
    return x > 0 && y > 0 && x < c.width && y < c.height;
  }

  QString magentaImage() {
    const QString path = dir_.filePath(QStringLiteral("image.png"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 255));
    image.save(path);
    return path;
  }

private:
  QTemporaryDir dir_;
};

TEST_P(CellDrawing, FaceAndBevelsTakeTheirColoursAndTheTitleIsWhite) {
  const CellCase &c = GetParam();
  const double w = c.width, h = c.height;
  const auto bareBitmap = draw(QString());
  const Bitmap &bare = *bareBitmap;

  struct Spot {
    const char *where;
    double x, y;
    Color expected;
  };
  std::vector<Spot> spots{{"centre", w / 2, h / 2, c.centre},
                          {"maxX bevel", w - 2, h / 2, c.maxX},
                          {"maxY bevel", w / 2, h - 2, c.maxY},
                          {"minX bevel", 2, h / 2, c.minX},
                          {"minY bevel", w / 2, 2, c.minY}};
  // Where the face shows, the bevels end 4 units in, whatever the pixel density.
  if (w >= 16 && h >= 16) {
    spots.insert(spots.end(), {{"inside maxX bevel", w - 3.9, h / 2, c.maxX},
                               {"past maxX bevel", w - 4.1, h / 2, c.centre},
                               {"inside maxY bevel", w / 2, h - 3.9, c.maxY},
                               {"past maxY bevel", w / 2, h - 4.1, c.centre},
                               {"inside minX bevel", 3.9, h / 2, c.minX},
                               {"past minX bevel", 4.1, h / 2, c.centre},
                               {"inside minY bevel", w / 2, 3.9, c.minY},
                               {"past minY bevel", w / 2, 4.1, c.centre}});
  }
  for (const Spot &spot : spots)
    EXPECT_TRUE(near(at(bare, spot.x, spot.y), spot.expected))
        << spot.where << ": " << describe(at(bare, spot.x, spot.y)) << ", expected " << describe(spot.expected);

  // Without a title only the face and the bevels are painted, nothing outside the frame, no image.
  const QImage &image = bare.image();
  int strays = 0;
  for (int py = 0; py < image.height(); ++py)
    for (int px = 0; px < image.width(); ++px) {
      const Color got = bare.colorAt(px, py);
      const bool ok = insideFrame(px, py) ? near(got, c.centre) || near(got, c.maxX) || near(got, c.minX)
                                          : got.alphaComponent() == 0;
      if (!ok && strays++ < 3)
        ADD_FAILURE() << "pixel " << px << "," << py << " is " << describe(got);
    }
  EXPECT_EQ(strays, 0);

  if (w < 24)
    return; // no room for a title
  // The title only ever lightens towards white, reaches pure white in its strokes and stays centred.
  const auto titledBitmap = draw(QStringLiteral("H"));
  const Bitmap &titled = *titledBitmap;
  int changed = 0, whitePixels = 0, left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int py = 0; py < image.height(); ++py)
    for (int px = 0; px < image.width(); ++px) {
      const Color before = bare.colorAt(px, py), after = titled.colorAt(px, py);
      if (near(before, after))
        continue;
      ++changed;
      EXPECT_TRUE(after.redComponent() >= before.redComponent() - 0.01 &&
                  after.greenComponent() >= before.greenComponent() - 0.01 &&
                  after.blueComponent() >= before.blueComponent() - 0.01)
          << "title pixel " << px << "," << py << " is " << describe(after) << " over " << describe(before);
      if (near(after, Color::white()))
        ++whitePixels;
      left = std::min(left, px), right = std::max(right, px);
      top = std::min(top, py), bottom = std::max(bottom, py);
    }
  ASSERT_GT(changed, 0) << "no title drawn";
  EXPECT_GT(whitePixels, 0) << "no title pixel is white";
  const double centreX = (left + right + 1) / 2.0 / c.scale - margin;
  EXPECT_NEAR(centreX, w / 2, 2) << "the title keeps its centred alignment";
  EXPECT_GE((bottom - top + 1) / c.scale, 12) << "the title keeps the cell's 22-pixel font";
}

INSTANTIATE_TEST_SUITE_P(
    Palette, CellDrawing,
    testing::Values(
        //      name            tag pressed  w   h  scale image centre        maxX   maxY   minX   minY
        CellCase{"plain", 0, false, 48, 32, 1, false, plainFace, dark, dark, light, light},
        CellCase{"plainPressed", 0, true, 48, 32, 1, false, dark, light, light, dark, dark},
        CellCase{"red", 1, false, 48, 32, 1, false, red, dark, dark, light, light},
        CellCase{"redPressed", 1, true, 48, 32, 1, false, redPressed, light, light, dark, dark},
        CellCase{"blue", 2, false, 48, 32, 1, false, blue, dark, dark, light, light},
        CellCase{"bluePressed", 2, true, 48, 32, 1, false, bluePressed, light, light, dark, dark},
        CellCase{"yellow", 3, false, 48, 32, 1, false, yellow, dark, dark, light, light},
        CellCase{"yellowPressed", 3, true, 48, 32, 1, false, yellowPressed, light, light, dark, dark},
        CellCase{"green", 4, false, 48, 32, 1, false, green, dark, dark, light, light},
        CellCase{"greenPressed", 4, true, 48, 32, 1, false, greenPressed, light, light, dark, dark},
        CellCase{"tag5", 5, false, 48, 32, 1, false, plainFace, dark, dark, light, light},
        CellCase{"tag5Pressed", 5, true, 48, 32, 1, false, dark, light, light, dark, dark},
        CellCase{"negativeTag", -1, false, 48, 32, 1, false, plainFace, dark, dark, light, light},
        CellCase{"negativeTagPressed", -1, true, 48, 32, 1, false, dark, light, light, dark, dark},
        // Narrower or lower than 8: the bevels overlap and the later ones win, also over the centre.
        CellCase{"narrow", 0, false, 6, 20, 1, false, light, dark, dark, light, light},
        CellCase{"narrowRedPressed", 1, true, 6, 20, 1, false, dark, light, light, dark, dark},
        CellCase{"low", 4, false, 20, 6, 1, false, light, dark, dark, light, light},
        CellCase{"withImage", 0, false, 48, 32, 1, true, plainFace, dark, dark, light, light},
        CellCase{"doubleDensity", 2, false, 48, 32, 2, false, blue, dark, dark, light, light}),
    [](const auto &info) { return std::string(info.param.name); });

// The range to colour comes from the cell's title; a shorter text handed in is coloured whole and no further.
TEST(CellTitle, ATitleShorterThanTheCellsIsDrawnWhiteAndTheFrameComesBack) {
  FreeboxButtonCell cell;
  cell.setTitle(QStringLiteral("HHHHHHHHHHHH"));
  platform::TextAttributes attributes;
  attributes.font = titleFont();
  attributes.foregroundColor = rgb(0, 0, 0);
  const platform::AttributedString given(QStringLiteral("H"), attributes);
  Bitmap bitmap(40, 30);
  const Rect frame(0, 0, 40, 30);
  Rect returned;
  {
    Bitmap::Drawing drawing(bitmap);
    returned = cell.drawTitle(given, frame, nullptr);
  }
  EXPECT_EQ(returned, frame);
  bool white = false, black = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const Color c = bitmap.colorAt(x, y);
      white = white || near(c, Color::white());
      black = black || (c.alphaComponent() > 0.5 && c.redComponent() < 0.5);
    }
  EXPECT_TRUE(white);
  EXPECT_FALSE(black) << "part of the title kept the colour it came with";
}

} // namespace
