#include "tests/menu/MenuFixture.h"

#include <gtest/gtest.h>

namespace {

using menu_testing::MenuFixture;

QStringList names(int n, const char *prefix = "Channel ") {
  QStringList out;
  for (int i = 0; i < n; ++i)
    out << QString::fromLatin1(prefix) + QString::number(i + 1);
  return out;
}

struct ResizeCase {
  const char *name;
  int from;
  int to;
  size_t rows;
};

class RowsResize : public testing::TestWithParam<ResizeCase> {};

// Rows are reused by position: the first ones keep their identity and only change title, new ones
// go in directly below the panel row, surplus ones leave from the end.
TEST_P(RowsResize, ReusesRowsByPositionAndKeepsThemBelowThePanel) {
  const ResizeCase &c = GetParam();
  MenuFixture f;
  f.open();
  f.showNames(names(c.from, "Old "));
  std::vector<platform::MenuItem *> before;
  for (size_t i = 0; i < f.rowCount(); ++i)
    before.push_back(f.row(i));
  f.showNames(names(c.to));
  ASSERT_EQ(f.rowCount(), c.rows);
  for (size_t i = 0; i < std::min(before.size(), f.rowCount()); ++i)
    EXPECT_EQ(f.row(i), before[i]) << "row " << i << " is reused";
  for (size_t i = 0; i < f.rowCount(); ++i) {
    EXPECT_EQ(f.menu().indexOfItem(f.row(i)), int(i + 1));
    EXPECT_EQ(f.row(i)->title(), names(c.to)[int(i)]);
    EXPECT_FALSE(f.row(i)->isEnabled());
    EXPECT_EQ(f.row(i)->action(), QStringLiteral("selectChannel"));
    EXPECT_EQ(f.row(i)->target(), &*f.ctl);
    EXPECT_EQ(f.row(i)->keyEquivalent(), QString());
  }
  for (size_t i = f.rowCount(); i < before.size(); ++i)
    EXPECT_EQ(f.menu().indexOfItem(before[i]), -1) << "surplus rows leave the menu";
  EXPECT_EQ(f.menu().itemAtIndex(int(c.rows) + 2), f.ctl->optionMenuItem()) << "after a separator";
  EXPECT_EQ(f.menu().itemAtIndex(int(c.rows) + 3), f.ctl->quitMenuItem());
  // The rows on screen follow the same order.
  int lastY = -1;
  for (size_t i = 0; i < f.rowCount(); ++i) {
    EXPECT_GT(f.widgetOf(f.row(i))->y(), lastY);
    lastY = f.widgetOf(f.row(i))->y();
  }
}

INSTANTIATE_TEST_SUITE_P(Resize, RowsResize,
                         testing::Values(ResizeCase{"grow_3_to_7", 3, 7, 7}, ResizeCase{"shrink_7_to_3", 7, 3, 3},
                                         ResizeCase{"twelve_names_give_ten_rows", 0, 12, 10},
                                         ResizeCase{"twelve_to_none", 12, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Rows, ClearingRemovesEveryRowAndKeepsTheSelection) {
  MenuFixture f;
  f.open();
  f.showNames(names(5));
  f.ctl->setSelectedMenuItemIndex(4);
  std::vector<platform::MenuItem *> rows;
  for (size_t i = 0; i < f.rowCount(); ++i)
    rows.push_back(f.row(i));
  f.ctl->clearFilteredItems();
  EXPECT_EQ(f.rowCount(), 0u);
  EXPECT_TRUE(f.ctl->filteredChannels()->isEmpty());
  for (auto *r : rows)
    EXPECT_EQ(f.menu().indexOfItem(r), -1);
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 4u);
}

struct WidthCase {
  double panelWidth;
  int rowWidth;
};

TEST(Rows, RowViewsTakeThePanelsWidthCutToAWholeNumber) {
  for (const WidthCase c : {WidthCase{250.9, 250}, WidthCase{300.0, 300}, WidthCase{0.4, 0}}) {
    MenuFixture f;
    f.ctl->mainMenuItemForTesting()->setFrame(platform::Rect(0, 0, c.panelWidth, 300));
    auto row = f.ctl->createChannelMenuItem(QStringLiteral("TF1"), QStringLiteral("selectChannel"), QString());
    EXPECT_EQ(row->view()->frame(), platform::Rect(0, 0, c.rowWidth, 20)) << c.panelWidth;
    EXPECT_EQ(row->title(), QStringLiteral("TF1"));
    EXPECT_EQ(row->menu(), nullptr) << "a new row is not in the menu yet";
  }
}

TEST(Rows, WithoutAPanelRowsAreNoWidth) {
  testing_support::Controller ctl({}, [](AppDelegate &d) { d.setOutlet(QStringLiteral("mainMenuItem"), nullptr); });
  auto row = ctl->createChannelMenuItem(QStringLiteral("TF1"), QStringLiteral("selectChannel"), QString());
  EXPECT_EQ(row->view()->frame().width(), 0.0);
  EXPECT_EQ(ctl->optionMenuItem()->view()->frame().width(), 0.0);
}

TEST(Rows, SelectionIndexNamesChannelOptionsAndQuitRows) {
  MenuFixture f;
  f.showNames(names(3));
  struct Case {
    platform::MenuItem *row;
    std::uint64_t index;
  };
  platform::MenuItem foreign(QStringLiteral("not in the menu"));
  for (const Case c : {Case{f.row(0), 0}, Case{f.row(2), 2}, Case{f.ctl->optionMenuItem(), 3},
                       Case{f.ctl->quitMenuItem(), 4}, Case{&foreign, AppDelegate::NotFound}}) {
    f.ctl->setSelectedMenuItem(c.row);
    EXPECT_EQ(f.ctl->selectedMenuItemIndex(), c.index);
    int highlighted = 0;
    for (size_t i = 0; i < f.rowCount(); ++i)
      highlighted += f.ctl->isHighlighted(f.row(i));
    highlighted += f.ctl->isHighlighted(f.ctl->optionMenuItem()) + f.ctl->isHighlighted(f.ctl->quitMenuItem());
    EXPECT_EQ(highlighted, c.index == AppDelegate::NotFound ? 0 : 1);
  }
}

} // namespace
