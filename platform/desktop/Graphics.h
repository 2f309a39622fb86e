#pragma once

#include "platform/desktop/Geometry.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QImage;
class QColor;
class QFont;
class QPainterPath;

namespace platform {

class Color {
public:
  static Color calibratedRGB(double red, double green, double blue, double alpha = 1.0);
  // The four named system colours, taken from the current palette so dark themes work.
  static Color selectedMenuItemColor();
  static Color selectedMenuItemTextColor();
  static Color controlBackgroundColor();
  static Color controlTextColor();
  static Color white() { return calibratedRGB(1, 1, 1, 1); }

  double redComponent() const { return r_; }
  double greenComponent() const { return g_; }
  double blueComponent() const { return b_; }
  double alphaComponent() const { return a_; }
  // Makes this the colour of fills and strokes in the current graphics context.
  void set() const;

  QColor toQColor() const;
  static Color fromQColor(const QColor &c);
  bool operator==(const Color &) const = default;

private:
  double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

class BezierPath {
public:
  BezierPath();
  BezierPath(const BezierPath &);
  BezierPath &operator=(const BezierPath &);
  ~BezierPath();
  static BezierPath bezierPathWithRect(const Rect &rect);

  void appendBezierPathWithRect(const Rect &rect);
  void moveToPoint(const Point &p);
  void lineToPoint(const Point &p);
  void closePath();
  // Paints the path's inside with the current colour.
  void fill() const;
  // Intersects the current clip with the path.
  void addClip() const;
  // Replaces the current clip with the path.
  void setClip() const;

  const QPainterPath &qtPath() const;

private:
  std::unique_ptr<QPainterPath> path_;
};

// Fills the rectangle with the current colour.
void rectFill(const Rect &rect);

class Font {
public:
  Font();
  Font(const Font &);
  Font &operator=(const Font &);
  ~Font();
  static Font menuFontOfSize(double size);
  static double systemFontSize();
  double pointSize() const;
  const QFont &qtFont() const;
  static Font fromQFont(const QFont &font);

private:
  std::unique_ptr<QFont> font_;
};

enum class TextAlignment { Natural, Left, Center, Right };

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
};

// The attributes a text is drawn with; an attribute that is not set takes the platform's default.
struct TextAttributes {
  std::optional<ParagraphStyle> paragraphStyle;
  std::optional<Color> foregroundColor;
  std::optional<Font> font;
};

// Text with attributes over ranges of it. Later ranges win where they overlap earlier ones.
class AttributedString {
public:
  AttributedString() = default;
  AttributedString(QString string, TextAttributes attributes);
  const QString &string() const { return string_; }
  int length() const { return int(string_.size()); }
  void beginEditing() { ++editing_; }
  void endEditing() { --editing_; }
  void addForegroundColor(const Color &color, int location, int length);
  const TextAttributes &attributes() const { return base_; }
  // The colour at a position, for tests.
  std::optional<Color> foregroundColorAt(int index) const;
  // Draws the text centred vertically in the rectangle, aligned as its paragraph style says.
  void drawInRect(const Rect &rect) const;

private:
  struct ColorRun {
    int location;
    int length;
    Color color;
  };
  QString string_;
  TextAttributes base_;
  std::vector<ColorRun> colorRuns_;
  int editing_ = 0;
};

// Draws a text into a rectangle with the given attributes, from its top left corner.
void drawString(const QString &text, const Rect &rect, const TextAttributes &attributes);

class GraphicsContext;

// The drawing port under a graphics context.
class GraphicsPort {
public:
  explicit GraphicsPort(GraphicsContext &context) : context_(context) {}
  void saveGState();
  void restoreGState();

private:
  GraphicsContext &context_;
};

// The context that drawing operations paint into; views get one made current while they draw.
class GraphicsContext {
public:
  explicit GraphicsContext(QPainter &painter);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext &) = delete;
  GraphicsContext &operator=(const GraphicsContext &) = delete;

  // The context of the drawing in progress, or none outside drawing.
  static GraphicsContext *currentContext();
  void saveGraphicsState();
  void restoreGraphicsState();
  void setShouldAntialias(bool on);
  bool shouldAntialias() const;
  GraphicsPort &graphicsPort() { return port_; }
  QPainter &painter() { return painter_; }

private:
  QPainter &painter_;
  GraphicsContext *previous_;
  GraphicsPort port_;
};

// An image in memory that drawing can go into, made current for the scope of a `Drawing`.
class Bitmap {
public:
  Bitmap(int width, int height, double devicePixelRatio = 1.0);
  ~Bitmap();
  Color colorAt(int x, int y) const; // in device pixels
  const QImage &image() const;
  bool save(const QString &path) const;

  class Drawing {
  public:
    explicit Drawing(Bitmap &bitmap);
    ~Drawing();
    GraphicsContext &context() { return *context_; }

  private:
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<GraphicsContext> context_;
  };

private:
  std::unique_ptr<QImage> image_;
};

// Reads a picture file; a null image when it cannot. A ".png" is read without loading Qt's
// image-format plugins (milliseconds and a few hundred kilobytes at start).
QImage readImageFile(const QString &path);

class Image {
public:
  Image();
  explicit Image(const QString &path); // initWithContentsOfFile: an invalid image when unreadable
  Image(const Image &);
  Image &operator=(const Image &);
  ~Image();
  bool isValid() const;
  Size size() const;
  QString path() const { return path_; }

private:
  QString path_;
  bool valid_ = false;
  Size size_;
};

} // namespace platform
