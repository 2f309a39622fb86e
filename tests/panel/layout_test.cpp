/*
 * Checks the remote panel: where its controls sit, what each button is and which size the panel
 * keeps. The expectations live in tables keyed by outlet name; the fixture has a fresh Controller
 * for each test, looks the names up in its nib and turns them into rectangles in the panel's
 * coordinates. The placement checks compare rectangles with one another, so they fix the order of
 * the controls but not their exact positions.
 */
#include "panel/FreeboxButtonCell.h"
#include "platform/desktop/Button.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/TextField.h"
#include "tests/support/TestSupport.h"

#include <QFontDatabase>
#include <QLayout>
#include <QRawFont>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

using testing_support::Controller;

// Every control of the panel, top to bottom as on a remote: each group lies wholly below the one before.
const std::vector<std::vector<const char *>> groupsTopToBottom{
    {"buttonPower"},
    {"button1", "button2", "button3", "button4", "button5", "button6", "button7", "button8", "button9", "button0"},
    {"buttonVolPlus", "buttonVolMinus", "buttonMute", "buttonPGPlus", "buttonPGMinus"},
    {"buttonUp", "buttonLeft", "buttonSelect", "buttonRight", "buttonDown"},
    {"buttonRed", "buttonGreen", "buttonYellow", "buttonBlue"},
    {"buttonBwd", "buttonPlay", "buttonRec", "buttonFwd"},
    {"buttonFree", "buttonAV"},
    {"buttonOptions", "searchTextField"},
};

// The cell picks its face colour by these tags, so a key with the wrong one would be painted in
// another key's colour. Buttons not listed must have tag 0.
const std::map<std::string, int> colourKeyTags{
    {"buttonRed", 1}, {"buttonBlue", 2}, {"buttonYellow", 3}, {"buttonGreen", 4}};

enum class Side { Above, LeftOf };

// Reads as first, side, second. The relation is strict: first must end before second begins on
// that axis, while the other axis is left open, so button7 may be left of button0 and higher as
// well.
struct Placement {
  const char *first;
  Side side;
  const char *second;
};

// How the keys sit within their groups.
const Placement placements[]{
    {"button1", Side::LeftOf, "button2"},
    {"button2", Side::LeftOf, "button3"},
    {"button1", Side::Above, "button4"},
    {"button4", Side::Above, "button7"},
    {"button8", Side::Above, "button0"},
    {"button7", Side::LeftOf, "button0"},
    {"button0", Side::LeftOf, "button9"},
    {"buttonVolPlus", Side::Above, "buttonVolMinus"},
    {"buttonPGPlus", Side::Above, "buttonPGMinus"},
    {"buttonVolPlus", Side::LeftOf, "buttonMute"},
    {"buttonMute", Side::LeftOf, "buttonPGPlus"},
    {"buttonUp", Side::Above, "buttonSelect"},
    {"buttonSelect", Side::Above, "buttonDown"},
    {"buttonLeft", Side::LeftOf, "buttonSelect"},
    {"buttonSelect", Side::LeftOf, "buttonRight"},
    {"buttonRed", Side::LeftOf, "buttonGreen"},
    {"buttonGreen", Side::LeftOf, "buttonYellow"},
    {"buttonYellow", Side::LeftOf, "buttonBlue"},
    {"buttonBwd", Side::LeftOf, "buttonPlay"},
    {"buttonPlay", Side::LeftOf, "buttonRec"},
    {"buttonRec", Side::LeftOf, "buttonFwd"},
    {"buttonFree", Side::LeftOf, "buttonAV"},
    {"buttonOptions", Side::LeftOf, "searchTextField"},
};

class PanelLayout : public testing::Test {
protected:
  QWidget *panel() { return ctl->mainMenuItemForTesting()->qtWidget(); }

  QWidget *widget(const char *name) {
    // An object that isn't a View gives null, which frameOf turns into an empty rectangle and the
    // test reports as missing.
    auto *view = qobject_cast<platform::View *>(ctl.nib->objectNamed(QString::fromLatin1(name)).get());
    return view ? view->qtWidget() : nullptr;
  }

  // In the panel's coordinates, after the panel has laid itself out.
  QRect frameOf(const char *name) {
    QWidget *w = widget(name);
    if (!w)
      return {};
    // A layout normally waits for the event loop; activating it here makes the positions valid
    // without showing the panel.
    panel()->layout()->activate();
    // A control may be nested in other widgets, so its own position would be relative to its
    // parent rather than the panel.
    return QRect(w->mapTo(panel(), QPoint(0, 0)), w->size());
  }

  Controller ctl;
};

TEST_F(PanelLayout, EveryControlSitsInThePanelInRemoteOrderWithoutOverlap) {
  std::vector<std::pair<const char *, QRect>> seen;
  // -1 lets the first group start at 0.
  int previousBottom = -1;
  for (const auto &group : groupsTopToBottom) {
    int top = INT_MAX, bottom = -1;
    for (const char *name : group) {
      const QRect r = frameOf(name);
      ASSERT_FALSE(r.isEmpty()) << name << " is missing or has no size";
      EXPECT_TRUE(panel()->rect().contains(r)) << name << " lies outside the panel";
      EXPECT_TRUE(panel()->isAncestorOf(widget(name))) << name;
      // Covers the controls of earlier groups too, not just this one's.
      for (const auto &[other, otherRect] : seen)
        EXPECT_FALSE(r.intersects(otherRect)) << name << " overlaps " << other;
      seen.emplace_back(name, r);
      top = std::min(top, r.top());
      // bottom() is the last row inside the rectangle: a control at y 10 and 20 high ends at 29,
      // so the next group may begin at 30.
      bottom = std::max(bottom, r.bottom());
    }
    EXPECT_GT(top, previousBottom) << group.front() << "'s group starts above the group before it";
    previousBottom = bottom;
  }
  for (const Placement &p : placements) {
    const QRect a = frameOf(p.first), b = frameOf(p.second);
    if (p.side == Side::Above)
      EXPECT_LT(a.bottom(), b.top()) << p.first << " should be above " << p.second;
    else
      EXPECT_LT(a.right(), b.left()) << p.first << " should be left of " << p.second;
  }
}

TEST_F(PanelLayout, ButtonsUseTheRemoteCellNeverTakeFocusAndSayWhatTheyDo) {
  // Listed once, as hasGlyph goes through the families for each character until one can draw it.
  const QList<QString> families = QFontDatabase::families();
  const auto hasGlyph = [&families](char32_t c) {
    for (const QString &family : families)
      if (QRawFont::fromFont(QFont(family)).supportsCharacter(c))
        return true;
    return false;
  };
  int buttons = 0;
  for (const auto &[name, object] : ctl.nib->namedObjects()) {
    auto *button = qobject_cast<platform::Button *>(object.get());
    if (!button || name.isEmpty()) // the search field's own icon buttons come unnamed
      continue;
    ++buttons;
    const std::string n = name.toStdString();
    QWidget *w = button->qtWidget();
    EXPECT_NE(dynamic_cast<FreeboxButtonCell *>(button->cell()), nullptr) << n;
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << n;
    const auto colour = colourKeyTags.find(n);
    EXPECT_EQ(button->tag(), colour == colourKeyTags.end() ? 0 : colour->second) << n;
    // Words for screen readers and tooltips, whatever symbol the face shows.
    for (const QString &words : {w->accessibleName(), w->toolTip()})
      EXPECT_TRUE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))))
          << n << ": " << words.toStdString();
    // A symbol without a glyph in any installed font would show as a box.
    for (char32_t c : button->title().toUcs4())
      EXPECT_TRUE(hasGlyph(c)) << n << ": no font draws U+" << std::hex << unsigned(c);
  }
  // Guards the loop itself: a button that lost its name is skipped above and would go unchecked,
  // but the count would then fall to 31.
  EXPECT_EQ(buttons, 32) << "31 remote keys and the options button";
}

} // namespace

namespace {

// The panel is sized when first used, after the start's tray step: it must still have its natural
// size, which the channel rows take their width from, also once the menu shows it.
TEST_F(PanelLayout, ThePanelHasItsNaturalSizeWhenTheMenuShowsIt) {
  platform::View *view = ctl->mainMenuItemForTesting();
  // Taken before the menu opens, so that opening can't shift the yardstick.
  const QSize natural = panel()->sizeHint();
  EXPECT_EQ(QSize(int(view->frame().width()), int(view->frame().height())), natural);
  ctl->showMenu(nullptr);
  // The sizes are read only once the panel is on screen, as showing a widget can still resize it.
  ASSERT_TRUE(testing_support::waitFor([&] { return ctl->statusMenuForTesting()->isOpen() && panel()->isVisible(); }));
  EXPECT_EQ(panel()->width(), natural.width());
  EXPECT_EQ(QSize(int(view->frame().width()), int(view->frame().height())), natural);
}

} // namespace
