// A button draws its look once and then the same pixels again: whatever changes the look must
// draw it anew, and undoing the change must give the first look back.

#include "platform/desktop/Button.h"
#include "platform/desktop/Control.h"
#include "platform/desktop/Widgets_p.h"

#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fills the whole frame with one colour, so a button using it can't look like one with its usual
// cell.
class RedCell final : public platform::ButtonCell {
public:
  void drawBezelWithFrame(const platform::Rect &frame, platform::View *) override {
    platform::Color::calibratedRGB(1, 0, 0, 1).set();
    platform::rectFill(frame);
  }
};

// grab() paints the widget into a pixmap whether or not it is on screen, so the parameterised
// cases need no window.
QImage drawn(platform::Button &button) { return button.qtWidget()->grab().toImage(); }

// undo must bring back the state the test starts from: title OK, default font, default cell, not
// pressed.
struct LookCase {
  const char *name;
  std::function<void(platform::Button &)> change;
  std::function<void(platform::Button &)> undo;
};

class ButtonLook : public testing::TestWithParam<LookCase> {};

TEST_P(ButtonLook, AChangeDrawsTheLookAgainAndItsUndoGivesTheFirstBack) {
  platform::Button button;
  button.setTitle(QStringLiteral("OK"));
  // QImage's comparison covers the size as well as the pixels, so the size is fixed once for all
  // three images.
  button.qtWidget()->resize(60, 30);
  const QImage first = drawn(button);
  GetParam().change(button);
  EXPECT_NE(drawn(button), first);
  GetParam().undo(button);
  EXPECT_EQ(drawn(button), first);
}

// Gives the cases access to setDown, which changes the pressed state without the signals of a
// click.
QAbstractButton *widget(platform::Button &b) { return static_cast<QAbstractButton *>(b.qtWidget()); }

INSTANTIATE_TEST_SUITE_P(Changes, ButtonLook,
                         testing::Values(LookCase{"pressed", [](auto &b) { widget(b)->setDown(true); },
                                                  [](auto &b) { widget(b)->setDown(false); }},
                                         LookCase{"title", [](auto &b) { b.setTitle(QStringLiteral("Menu")); },
                                                  [](auto &b) { b.setTitle(QStringLiteral("OK")); }},
                                         LookCase{"font",
                                                  [](auto &b) {
                                                    QFont f = b.qtWidget()->font();
                                                    // Doubled, so that the letters clearly differ; the
                                                    // undo sets a default QFont, which drops the
                                                    // explicit font again.
                                                    f.setPointSize(f.pointSize() * 2);
                                                    b.qtWidget()->setFont(f);
                                                  },
                                                  [](auto &b) { b.qtWidget()->setFont(QFont()); }},
                                         LookCase{"cell", [](auto &b) { b.setCell(std::make_unique<RedCell>()); },
                                                  [](auto &b) { b.setCell(nullptr); }}),
                         [](const auto &info) { return std::string(info.param.name); });

// The menu is closed most of the day: its keys keep no pixels then, and draw the same ones again.
TEST(ButtonLook, AKeyOutOfSightKeepsNoLookAndDrawsTheSameOneWhenBackInSight) {
  QWidget window;
  platform::Button button;
  button.setTitle(QStringLiteral("OK"));
  // Done before the window is shown: a child added later would stay hidden, and hiding the window
  // has to hide the key.
  button.qtWidget()->setParent(&window);
  button.qtWidget()->resize(60, 30);
  window.resize(80, 40);
  window.show();
  const QImage first = drawn(button);
  // keepsLook() is asked of the widget, not of Button, hence the cast.
  auto *key = static_cast<platform::ButtonWidget *>(button.qtWidget());
  // The drawing above must have left a look behind, or the check after hiding would prove nothing.
  EXPECT_TRUE(key->keepsLook());
  window.hide();
  EXPECT_FALSE(key->keepsLook());
  window.show();
  EXPECT_EQ(drawn(button), first);
}

} // namespace
