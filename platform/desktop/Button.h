#pragma once

#include "platform/desktop/Control.h"
#include "platform/desktop/Graphics.h"

#include <memory>
#include <optional>

namespace platform {

class Button;

// Draws a button. The cell keeps the button's tag, title, image and pressed state; subclasses
// replace any of the three draw operations.
class ButtonCell {
public:
  virtual ~ButtonCell() = default;

  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // True while the button is pressed.
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool on) { highlighted_ = on; }
  const QString &title() const { return title_; }
  void setTitle(const QString &title) { title_ = title; }
  const Image &image() const { return image_; }
  void setImage(const Image &image) { image_ = image; }
  const Font &font() const { return font_; }
  void setFont(const Font &font) { font_ = font; }
  // The title with the button's font, centred, in the platform's button text colour.
  AttributedString attributedTitle() const;

  // The whole drawing of a frame, in this order: bezel, image (when there is one), title.
  void drawWithFrame(const Rect &frame, View *controlView);

  virtual void drawBezelWithFrame(const Rect &frame, View *controlView);
  virtual void drawImage(const Image &image, const Rect &frame, View *controlView);
  virtual Rect drawTitle(const AttributedString &title, const Rect &frame, View *controlView);

private:
  int tag_ = 0;
  bool highlighted_ = false;
  QString title_;
  Image image_;
  Font font_;
};

// A push button of the interface description, drawn by its cell.
class Button : public Control {
  Q_OBJECT

public:
  Button();
  ButtonCell *cell() const { return cell_.get(); }
  void setCell(std::unique_ptr<ButtonCell> cell);
  QString title() const;
  void setTitle(const QString &title);
  // Presses and releases the button as a click does, sending its action.
  void performClick();

  static std::shared_ptr<Button> wrap(QWidget *buttonWidget);
  // For the platform: a key of a panel whose widgets `builder` makes on first use.
  static std::shared_ptr<Button> awaitingWidget(std::shared_ptr<WidgetBuilder> builder);
  void takeBuiltWidget(QWidget *buttonWidget) override;

private:
  explicit Button(QWidget *buttonWidget);
  explicit Button(std::shared_ptr<WidgetBuilder> builder);
  std::unique_ptr<ButtonCell> cell_;
  std::optional<QString> keptTitle_;
};

} // namespace platform
