// Rows are reused: retitled in place, kept when they leave and brought back. What the window
// shows must still be, row for row, what each row draws from scratch.

#include "tests/menu/MenuFixture.h"

#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>

namespace {

using menu_testing::MenuFixture;

QStringList names(int n, const char *prefix) {
  QStringList out;
  for (int i = 0; i < n; ++i)
    out << QString::fromLatin1(prefix) + QString::number(i + 1);
  return out;
}

// The pixels of `w` as the window holds them now, and as `w` draws them afresh.
QImage onScreen(QWidget *w) {
  QWidget *top = w->window();
  const QImage window = top->screen()->grabWindow(top->winId()).toImage();
  return window.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size())).convertToFormat(QImage::Format_RGB32);
}
QImage afresh(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

std::vector<platform::MenuItem *> drawnRows(MenuFixture &f) {
  std::vector<platform::MenuItem *> rows;
  for (size_t i = 0; i < f.rowCount(); ++i)
    rows.push_back(f.row(i));
  rows.push_back(f.ctl->optionMenuItem());
  rows.push_back(f.ctl->quitMenuItem());
  return rows;
}

bool screenIsUpToDate(MenuFixture &f) {
  for (platform::MenuItem *row : drawnRows(f))
    if (onScreen(f.widgetOf(row)) != afresh(f.widgetOf(row)))
      return false;
  return true;
}

struct Step {
  QStringList names;
  std::optional<std::uint64_t> select;
};

struct ReuseCase {
  const char *name;
  std::vector<Step> steps;
  // The selection at the end.
  std::uint64_t selected;
};

class RowReuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(RowReuse, TheWindowShowsWhatEachRowDrawsAfterEveryStep) {
  MenuFixture f;
  f.open();
  std::vector<platform::MenuItem *> first;
  int firstHeight = 0;
  for (size_t s = 0; s < GetParam().steps.size(); ++s) {
    const Step &step = GetParam().steps[s];
    if (step.select)
      f.ctl->setSelectedMenuItemIndex(*step.select);
    f.showNames(step.names);
    ASSERT_EQ(f.rowCount(), size_t(std::min<qsizetype>(step.names.size(), 10)));
    for (size_t i = 0; i < f.rowCount(); ++i)
      EXPECT_EQ(f.row(i)->title(), step.names[qsizetype(i)]) << "step " << s;
    EXPECT_TRUE(testing_support::waitFor([&] { return screenIsUpToDate(f); })) << "step " << s;
    if (s == 0) {
      first = drawnRows(f);
      firstHeight = f.menuWidget()->height();
    }
  }
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), GetParam().selected);
  // Rows that came back are the rows of the first step, and the window is as high again.
  if (f.rowCount() == first.size() - 2) {
    EXPECT_EQ(drawnRows(f), first);
    EXPECT_EQ(f.menuWidget()->height(), firstHeight);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reuse, RowReuse,
    testing::Values(
        ReuseCase{
            "long_names_to_short",
            {{names(3, "A channel with a rather long name, number "), std::nullopt}, {names(3, "M"), std::nullopt}},
            0},
        ReuseCase{"ten_to_none_and_back",
                  {{names(10, "Channel "), std::nullopt}, {{}, std::nullopt}, {names(10, "Other "), std::nullopt}},
                  0},
        ReuseCase{"selection_kept_while_the_rows_are_retitled",
                  {{names(5, "Channel "), 2}, {names(5, "Other "), std::nullopt}},
                  2},
        ReuseCase{"selection_moves_over_rows_that_keep_their_titles",
                  {{names(5, "Channel "), 1}, {names(5, "Channel "), 3}, {names(5, "Channel "), 5}},
                  5},
        ReuseCase{"selection_on_the_options_row_follows_fewer_rows",
                  {{names(5, "Channel "), 5}, {names(2, "Other "), 2}},
                  2}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
