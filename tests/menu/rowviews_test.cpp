/*
 * Drives the menu's rows with pointer and key events and checks the controller's selected index,
 * the lines the fixture logs or the pixels a row paints. Each test opens the menu, fills it
 * through showNames and only then asks for a row's widget. Indices count on past the channels:
 * with three names the channels are 0 to 2, the options row 3 and the quit row 4. Selection must
 * follow pointer movement, not mere presence.
 */
#include "menu/RowViews.h"
#include "tests/menu/MenuFixture.h"

#include <QEnterEvent>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

using menu_testing::MenuFixture;

QPoint centreOf(QWidget *w) { return w->rect().center(); }

struct ClickCase {
  const char *name;
  // A function rather than an item, because the rows exist only once the test has built and filled
  // its fixture.
  std::function<platform::MenuItem *(MenuFixture &)> row;
  std::uint64_t index;
  const char *logLine; // what the click does, in the log
};

class RowClick : public testing::TestWithParam<ClickCase> {};

TEST_P(RowClick, HoverSelectsTheRowAndAClickActsOnIt) {
  MenuFixture f;
  f.open();
  f.showNames({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
  f.ctl->setSelectedMenuItemIndex(0);
  platform::MenuItem *row = GetParam().row(f);
  QWidget *w = f.widgetOf(row);
  // Two moves to different points, so that the second is real movement inside the row; an unmoved
  // pointer must not select.
  QTest::mouseMove(w, centreOf(w) + QPoint(-3, 0));
  QTest::mouseMove(w, centreOf(w));
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), GetParam().index);
  EXPECT_TRUE(f.ctl->isHighlighted(row));
  // Drops what the hover logged, so that the first line seen below belongs to the click.
  f.ctl.log.lines.clear();
  QTest::mouseClick(w, Qt::LeftButton, {}, centreOf(w));
  ASSERT_FALSE(f.ctl.log.lines.isEmpty());
  EXPECT_EQ(f.ctl.log.lines.first(), QStringLiteral("mouseDown"));
  if (*GetParam().logLine)
    EXPECT_TRUE(f.ctl.log.contains(QString::fromUtf8(GetParam().logLine))) << f.ctl.log.lines.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, RowClick,
                         testing::Values(ClickCase{"channel", [](MenuFixture &f) { return f.row(1); }, 1, ""},
                                         ClickCase{"options", [](MenuFixture &f) { return f.ctl->optionMenuItem(); }, 3,
                                                   "menuDidClose (active? 1)"},
                                         ClickCase{"quit", [](MenuFixture &f) { return f.ctl->quitMenuItem(); }, 4,
                                                   "quitApp"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RowViews, RowsAppearingUnderARestingPointerKeepTheKeyboardsSelection) {
  MenuFixture f;
  f.open();
  const QStringList three{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
  f.showNames(three);
  // Measured while three rows are up. The list then shrinks to one, so the pointer can be parked
  // where there is no third row.
  const QPoint underThirdRow = f.widgetOf(f.row(2))->mapToGlobal(centreOf(f.widgetOf(f.row(2))));
  f.showNames({QStringLiteral("A")});
  QCursor::setPos(underThirdRow);
  // Anything the cursor's jump causes is handled before the selection is set, so it can't
  // overwrite the 0 set next.
  QCoreApplication::processEvents();
  f.ctl->setSelectedMenuItemIndex(0);
  // The rows come back under the pointer, which has not moved: the desktop reports an Enter and a
  // zero-distance move there.
  f.showNames(three);
  QWidget *w = f.widgetOf(f.row(2));
  // The events below count as standing still only if the row came back at the very same place.
  ASSERT_EQ(w->mapToGlobal(centreOf(w)), underThirdRow);
  const QPointF resting = underThirdRow;
  QEnterEvent enter(w->mapFromGlobal(resting), w->mapFromGlobal(resting), resting);
  QCoreApplication::sendEvent(w, &enter);
  QMouseEvent still(QEvent::MouseMove, w->mapFromGlobal(resting), resting, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &still);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 0u) << "no movement, no new selection";
  QTest::mouseMove(w, centreOf(w) + QPoint(2, 0));
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 2u) << "real movement selects";
}

// The pointer rests on the first row while the keyboard moves the highlight away (to the second
// row, the options row, the quit row): a click there, with no movement, still tunes the first row.
TEST(RowViews, AClickActsOnItsRowWhereverTheKeyboardLeftTheHighlight) {
  // A fresh fixture for each count, since the click closes the menu.
  for (const int downs : {1, 2, 3}) {
    SCOPED_TRACE(downs);
    MenuFixture f;
    f.open();
    f.showNames({QStringLiteral("A"), QStringLiteral("B")});
    QWidget *w = f.widgetOf(f.row(0));
    QTest::mouseMove(w, centreOf(w) + QPoint(-3, 0));
    QTest::mouseMove(w, centreOf(w));
    ASSERT_EQ(f.ctl->selectedMenuItemIndex(), 0u);
    for (int i = 0; i < downs; ++i)
      f.key(Qt::Key_Down);
    ASSERT_EQ(f.ctl->selectedMenuItemIndex(), std::uint64_t(downs));
    f.ctl.log.lines.clear();
    QTest::mouseClick(w, Qt::LeftButton, {}, centreOf(w));
    EXPECT_TRUE(f.ctl.log.contains(QStringLiteral("selectChannel A\n"))) << f.ctl.log.lines.join('|').toStdString();
    EXPECT_FALSE(f.ctl.log.contains(QStringLiteral("quitApp")));
    EXPECT_FALSE(f.menu().isOpen()) << "a tuned row closes the menu";
  }
}

TEST(RowViews, LeavingARowKeepsItsHighlight) {
  MenuFixture f;
  f.open();
  f.showNames({QStringLiteral("A"), QStringLiteral("B")});
  QWidget *w = f.widgetOf(f.row(1));
  QTest::mouseMove(w, centreOf(w));
  // The pointer goes to another item's widget; that must neither clear nor move the selection.
  QTest::mouseMove(f.ctl->mainMenuItemForTesting()->qtWidget(), QPoint(5, 5));
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 1u);
}

QImage render(QWidget *w) {
  // One image pixel per widget unit, so the x found in the title check is the distance from the
  // row's left edge.
  QImage image(w->size(), QImage::Format_ARGB32);
  w->render(&image);
  return image;
}

TEST(RowViews, DrawHighlightedOrPlainFromTheSystemColoursWithTheTitleAtFour) {
  MenuFixture f;
  f.open();
  f.showNames({QStringLiteral("W"), QString()});
  f.ctl->setSelectedMenuItemIndex(0);
  const QPalette palette;
  const QImage highlighted = render(f.widgetOf(f.row(0)));
  const QImage empty = render(f.widgetOf(f.row(1)));
  EXPECT_EQ(highlighted.pixelColor(1, 1), palette.color(QPalette::Active, QPalette::Highlight));
  EXPECT_EQ(empty.pixelColor(1, 1), palette.color(QPalette::Active, QPalette::Base));
  // An empty title draws only the background.
  for (int x = 0; x < empty.width(); ++x)
    for (int y = 0; y < empty.height(); ++y)
      ASSERT_EQ(empty.pixel(x, y), empty.pixel(0, 0)) << x << "," << y;
  // The title starts 4 from the left edge.
  int firstInk = -1;
  // Scans column by column; break leaves only the inner loop, and firstInk, no longer negative,
  // then ends the outer one.
  for (int x = 0; x < highlighted.width() && firstInk < 0; ++x)
    for (int y = 0; y < highlighted.height(); ++y)
      if (highlighted.pixel(x, y) != highlighted.pixel(0, 0)) {
        firstInk = x;
        break;
      }
  // The range leaves 3 pixels of slack for the blank a glyph may have at its left side. If no ink
  // is found, firstInk stays -1 and this check fails.
  EXPECT_GE(firstInk, 4);
  EXPECT_LE(firstInk, 7);
}

} // namespace
