/*
 * Draws colours, paths and text with whichever QPainter is current on the calling thread. A
 * GraphicsContext makes its painter current when built and puts the previous one back when
 * destroyed, so contexts nest and must end in reverse order. Color::set stores the colour in the
 * painter, where later fills find it; outside a context the drawing calls do nothing.
 * Bitmap::Drawing opens such a context over an image in memory, and picture files are read
 * separately, without any context.
 */
#include "platform/desktop/Graphics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>

namespace platform {
namespace {

// Not owned. Each thread has its own, so a context must be destroyed on the thread that created
// it.
thread_local GraphicsContext *current = nullptr;

QPainter *currentPainter() { return current ? &current->painter() : nullptr; }

// Reads the palette at the moment of the call: a Color kept by a caller does not follow a later
// theme change.
Color fromRole(QPalette::ColorGroup group, QPalette::ColorRole role) {
  return Color::fromQColor(QGuiApplication::palette().color(group, role));
}

Qt::Alignment qtAlignment(const TextAttributes &attributes) {
  const TextAlignment a = attributes.paragraphStyle ? attributes.paragraphStyle->alignment : TextAlignment::Natural;
  switch (a) {
  case TextAlignment::Center:
    return Qt::AlignHCenter;
  case TextAlignment::Right:
    return Qt::AlignRight;
  default:
    return Qt::AlignLeft;
  }
}

} // namespace

Color Color::calibratedRGB(double red, double green, double blue, double alpha) {
  Color c;
  c.r_ = red;
  c.g_ = green;
  c.b_ = blue;
  c.a_ = alpha;
  return c;
}

Color Color::selectedMenuItemColor() { return fromRole(QPalette::Active, QPalette::Highlight); }
Color Color::selectedMenuItemTextColor() { return fromRole(QPalette::Active, QPalette::HighlightedText); }
Color Color::controlBackgroundColor() { return fromRole(QPalette::Active, QPalette::Base); }
Color Color::controlTextColor() { return fromRole(QPalette::Active, QPalette::Text); }

// The brush serves fills and the pen serves text without a colour of its own. Both belong to the
// painter's state, so restoreGraphicsState brings the earlier colour back.
void Color::set() const {
  if (QPainter *p = currentPainter()) {
    p->setBrush(toQColor());
    p->setPen(toQColor());
  }
}

QColor Color::toQColor() const { return QColor::fromRgbF(float(r_), float(g_), float(b_), float(a_)); }

// QColor keeps 16 bits a component, so a round trip is not exact: 0.25 becomes 16384/65535, about
// 0.250004, and operator== then sees a different colour.
Color Color::fromQColor(const QColor &c) { return calibratedRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF()); }

BezierPath::BezierPath() : path_(std::make_unique<QPainterPath>()) {}
// Copies the path itself, so changing the copy leaves the original alone. The class declares no
// move operations, so moving copies too and path_ is never null.
BezierPath::BezierPath(const BezierPath &o) : path_(std::make_unique<QPainterPath>(*o.path_)) {}
BezierPath &BezierPath::operator=(const BezierPath &o) {
  *path_ = *o.path_;
  return *this;
}
BezierPath::~BezierPath() = default;

BezierPath BezierPath::bezierPathWithRect(const Rect &rect) {
  BezierPath p;
  p.appendBezierPathWithRect(rect);
  return p;
}

void BezierPath::appendBezierPathWithRect(const Rect &rect) { path_->addRect(rect); }
void BezierPath::moveToPoint(const Point &p) { path_->moveTo(p); }
void BezierPath::lineToPoint(const Point &p) { path_->lineTo(p); }
void BezierPath::closePath() { path_->closeSubpath(); }

// A new QPainter has no brush, so nothing is painted until a colour has been set.
void BezierPath::fill() const {
  if (QPainter *p = currentPainter())
    p->fillPath(*path_, p->brush());
}

// Without a clip there is nothing to intersect with, so the path becomes the clip. Repeated calls
// can only shrink the area; setClip or a restored state widens it again.
void BezierPath::addClip() const {
  if (QPainter *p = currentPainter())
    p->setClipPath(*path_, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void BezierPath::setClip() const {
  if (QPainter *p = currentPainter())
    p->setClipPath(*path_, Qt::ReplaceClip);
}

const QPainterPath &BezierPath::qtPath() const { return *path_; }

void rectFill(const Rect &rect) {
  if (QPainter *p = currentPainter())
    p->fillRect(rect, p->brush());
}

Font::Font() : font_(std::make_unique<QFont>(QFontDatabase::systemFont(QFontDatabase::GeneralFont))) {}
Font::Font(const Font &o) : font_(std::make_unique<QFont>(*o.font_)) {}
Font &Font::operator=(const Font &o) {
  *font_ = *o.font_;
  return *this;
}
Font::~Font() = default;

Font Font::menuFontOfSize(double size) {
  Font f;
  *f.font_ = QApplication::font("QMenu");
  // Zero or a negative size keeps the menu font's own size.
  if (size > 0)
    f.font_->setPointSizeF(size);
  return f;
}

double Font::systemFontSize() {
  const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Qt reports -1 for a font whose size was given in pixels; 10 points stand in for it.
  return general.pointSizeF() > 0 ? general.pointSizeF() : 10.0;
}

double Font::pointSize() const { return font_->pointSizeF(); }
const QFont &Font::qtFont() const { return *font_; }

Font Font::fromQFont(const QFont &font) {
  Font f;
  *f.font_ = font;
  return f;
}

AttributedString::AttributedString(QString string, TextAttributes attributes)
    : string_(std::move(string)), base_(std::move(attributes)) {}

// The range is cut to the text, and an empty result adds no run. In a text of 5 characters,
// location 3 with length 10 is stored as 3 with length 2, and location -2 with length 4 as 0 with
// length 2.
void AttributedString::addForegroundColor(const Color &color, int location, int length) {
  const int start = std::clamp(location, 0, this->length());
  const int end = std::clamp(location + std::max(length, 0), start, this->length());
  if (end > start)
    colorRuns_.push_back({start, end - start, color});
}

// Goes through the runs in the order they were added and keeps the last match, which is how later
// ranges win. Without a match the base colour is returned, which may be unset.
std::optional<Color> AttributedString::foregroundColorAt(int index) const {
  std::optional<Color> color = base_.foregroundColor;
  for (const ColorRun &run : colorRuns_)
    if (index >= run.location && index < run.location + run.length)
      color = run.color;
  return color;
}

void AttributedString::drawInRect(const Rect &rect) const {
  QPainter *p = currentPainter();
  if (!p || string_.isEmpty())
    return;
  const QFont font = base_.font ? base_.font->qtFont() : QApplication::font();
  QTextLayout layout(string_, font);
  QList<QTextLayout::FormatRange> formats;
  const QColor fallback = base_.foregroundColor ? base_.foregroundColor->toQColor() : p->pen().color();
  // Neighbours of the same colour are merged into one format. With "abcde" and a run at 1 of
  // length 2, the formats cover 0 (length 1), 1 (length 2) and 3 (length 2).
  for (int i = 0; i < length(); ++i) {
    const std::optional<Color> c = foregroundColorAt(i);
    QTextCharFormat f;
    f.setForeground(c ? c->toQColor() : fallback);
    if (!formats.isEmpty() && formats.back().format.foreground() == f.foreground()) {
      ++formats.back().length;
    } else {
      formats.append({i, 1, f});
    }
  }
  layout.setFormats(formats);
  QTextOption option(qtAlignment(base_));
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) {
    layout.endLayout();
    return;
  }
  // The width must be set before endLayout; centre and right alignment are measured against it.
  // Text that is wider runs past the rectangle, as wrapping is off.
  line.setLineWidth(rect.width());
  layout.endLayout();
  const double y = rect.top() + (rect.height() - line.height()) / 2.0;
  layout.draw(p, QPointF(rect.left(), y));
}

void drawString(const QString &text, const Rect &rect, const TextAttributes &attributes) {
  QPainter *p = currentPainter();
  if (!p || text.isEmpty())
    return;
  // Saving and restoring keeps the font and pen set here from leaking into later drawing. Without
  // a foreground colour the current pen is used.
  p->save();
  p->setFont(attributes.font ? attributes.font->qtFont() : QApplication::font());
  if (attributes.foregroundColor)
    p->setPen(attributes.foregroundColor->toQColor());
  p->drawText(rect, int(qtAlignment(attributes) | Qt::AlignVCenter | Qt::TextSingleLine), text);
  p->restore();
}

void GraphicsPort::saveGState() { context_.saveGraphicsState(); }
void GraphicsPort::restoreGState() { context_.restoreGraphicsState(); }

// previous_ must take the old value before the body overwrites current; the destructor relies on
// it to return to the outer context.
GraphicsContext::GraphicsContext(QPainter &painter) : painter_(painter), previous_(current), port_(*this) {
  current = this;
}

GraphicsContext::~GraphicsContext() { current = previous_; }

GraphicsContext *GraphicsContext::currentContext() { return current; }
void GraphicsContext::saveGraphicsState() { painter_.save(); }
void GraphicsContext::restoreGraphicsState() { painter_.restore(); }
// Sets shapes and text together, so shouldAntialias needs to read only one of the two hints.
void GraphicsContext::setShouldAntialias(bool on) {
  painter_.setRenderHint(QPainter::Antialiasing, on);
  painter_.setRenderHint(QPainter::TextAntialiasing, on);
}
bool GraphicsContext::shouldAntialias() const { return painter_.testRenderHint(QPainter::Antialiasing); }

// Sizes are in logical units and fractions are dropped: a width of 101 at a ratio of 1.5 gives 151
// pixels. The fill is needed because a new QImage's pixels are uninitialized.
Bitmap::Bitmap(int width, int height, double devicePixelRatio)
    : image_(std::make_unique<QImage>(int(width * devicePixelRatio), int(height * devicePixelRatio),
                                      QImage::Format_ARGB32_Premultiplied)) {
  image_->setDevicePixelRatio(devicePixelRatio);
  image_->fill(Qt::transparent);
}
Bitmap::~Bitmap() = default;

// At a ratio of 2, what was drawn at (10, 5) is found at pixel (20, 10).
Color Bitmap::colorAt(int x, int y) const { return Color::fromQColor(image_->pixelColor(x, y)); }
const QImage &Bitmap::image() const { return *image_; }
bool Bitmap::save(const QString &path) const { return image_->save(path); }

Bitmap::Drawing::Drawing(Bitmap &bitmap)
    : painter_(std::make_unique<QPainter>(bitmap.image_.get())),
      context_(std::make_unique<GraphicsContext>(*painter_)) {}

// The context refers to the painter, so it goes first and the outer context is current again
// before painting ends. The bitmap must outlive the Drawing.
Bitmap::Drawing::~Drawing() {
  context_.reset();
  painter_->end();
}

namespace {

// A ".png" is read by Qt's own PNG reader alone; anything else, or a ".png" that is not one, as Qt
// guesses. Qt asks every image-format plugin before its own readers whenever it may guess, even
// for a named format: the plugins are loaded (libjpeg with one) just to say no.
void chooseReader(QImageReader &reader, const QString &path) {
  if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
    return;
  reader.setFormat(QByteArrayLiteral("png"));
  reader.setAutoDetectImageFormat(false);
  if (reader.canRead())
    return;
  reader.setFormat(QByteArray());
  reader.setAutoDetectImageFormat(true);
  reader.setFileName(path); // drops the PNG reader and rewinds
}

} // namespace

QImage readImageFile(const QString &path) {
  QImageReader reader(path);
  chooseReader(reader, path);
  return reader.read();
}

Image::Image() = default;
// Only recognises the file and asks for its size; no pixels are kept. An empty or unreadable path
// leaves size_ at QSizeF's default of -1 by -1, so check isValid before using it.
Image::Image(const QString &path) : path_(path) {
  if (path.isEmpty())
    return;
  QImageReader reader(path);
  chooseReader(reader, path);
  const QSize s = reader.size();
  valid_ = reader.canRead();
  if (valid_)
    size_ = Size(s.width(), s.height());
}
Image::Image(const Image &) = default;
Image &Image::operator=(const Image &) = default;
Image::~Image() = default;
bool Image::isValid() const { return valid_; }
Size Image::size() const { return size_; }

} // namespace platform
