#include "tests/menu/MenuFixture.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using menu_testing::MenuFixture;

TEST(MenuKeys, FirstOpeningHighlightsTheOptionsRowAndReturnOpensTheOptionsWindow) {
  MenuFixture f;
  f.open();
  EXPECT_EQ(f.rowCount(), 0u);
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 0u);
  EXPECT_TRUE(f.ctl->isHighlighted(f.ctl->optionMenuItem()));
  f.key(Qt::Key_Return);
  EXPECT_EQ(f.logged("Enter key"), 1);
  EXPECT_TRUE(f.ctl->optionsWindow()->isVisible());
  EXPECT_FALSE(f.menu().isOpen()) << "the options row closes the menu";
}

// A search that found nothing while the selection was on the fourth row: the index names no row
// until the arrows bring it back.
TEST(MenuKeys, ArrowsWalkBackFromAnIndexThatNamesNoRow) {
  MenuFixture f;
  f.open();
  f.showNames({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
  f.ctl->setSelectedMenuItemIndex(3);
  f.showNames({});
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 3u);
  struct Step {
    Qt::Key key;
    std::uint64_t index;
    bool menuOpen;
    bool optionsShown;
  };
  const Step steps[] = {
      {Qt::Key_Down, 3, true, false},   {Qt::Key_Return, 3, true, false}, {Qt::Key_Up, 2, true, false},
      {Qt::Key_Return, 2, true, false}, {Qt::Key_Up, 1, true, false},     {Qt::Key_Up, 0, true, false},
      {Qt::Key_Up, 0, true, false},     {Qt::Key_Return, 0, false, true},
  };
  for (const Step &s : steps) {
    f.key(s.key);
    EXPECT_EQ(f.ctl->selectedMenuItemIndex(), s.index);
    EXPECT_EQ(f.menu().isOpen(), s.menuOpen);
    EXPECT_EQ(f.ctl->optionsWindow()->isVisible(), s.optionsShown);
  }
  EXPECT_EQ(f.logged("Arrow down key"), 1);
  EXPECT_EQ(f.logged("Arrow up key"), 4);
  EXPECT_EQ(f.logged("Enter key"), 3);
}

TEST(MenuKeys, ArrowsStopAtTheQuitRowAndAtTheTop) {
  MenuFixture f;
  f.open();
  f.showNames({QStringLiteral("A"), QStringLiteral("B")});
  f.ctl->setSelectedMenuItemIndex(3); // the quit row
  f.ctl.log.lines.clear();
  f.key(Qt::Key_Down);
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 3u);
  EXPECT_EQ(f.ctl.log.lines, QStringList{QStringLiteral("Arrow down key")});
  f.ctl->setSelectedMenuItemIndex(0);
  f.key(Qt::Key_Up);
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 0u);
  f.key(Qt::Key_Down);
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 1u);
  EXPECT_TRUE(f.ctl->isHighlighted(f.row(1)));
}

TEST(MenuKeys, ReturnOnTheQuitRowQuits) {
  MenuFixture f;
  f.open();
  f.ctl->setSelectedMenuItemIndex(1);
  f.key(Qt::Key_Return);
  EXPECT_EQ(f.logged("quitApp"), 1);
  EXPECT_TRUE(platform::Application::shared()->isTerminating());
}

TEST(MenuKeys, OtherKeysAreLeftToTheFieldAndNotLogged) {
  MenuFixture f;
  f.open();
  f.showNames({QStringLiteral("A"), QStringLiteral("B")});
  f.ctl->setSelectedMenuItemIndex(1);
  auto *field = static_cast<QLineEdit *>(f.ctl->searchTextField()->qtWidget());
  field->setText(QStringLiteral("ab"));
  f.ctl.log.lines.clear();
  f.key(Qt::Key_Left);
  EXPECT_EQ(field->cursorPosition(), 1) << "the field moved its cursor";
  for (const Qt::Key k : {Qt::Key_Right, Qt::Key_Tab, Qt::Key_Enter, Qt::Key_Escape})
    f.key(k);
  EXPECT_EQ(f.ctl.log.lines.filter(QStringLiteral("key")), QStringList());
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 1u);
}

// The code field is in the options window, not the menu: whatever is typed there leaves the
// selection alone, tunes nothing, sends nothing and never quits; Return, Enter and Escape close the
// window.
TEST(MenuKeys, KeysInTheCodeFieldNeverReachTheMenu) {
  const struct {
    const char *name;
    std::vector<Qt::Key> keys;
    bool windowStaysOpen;
  } cases[] = {
      {"Return", {Qt::Key_Return}, false},
      {"Enter", {Qt::Key_Enter}, false},
      {"Escape", {Qt::Key_Escape}, false},
      {"Down and Return", {Qt::Key_Down, Qt::Key_Return}, false},
      {"Up and Return", {Qt::Key_Up, Qt::Key_Return}, false},
      {"Down to the quit row and Return", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, false},
      {"arrows alone", {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Home}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MenuFixture f;
    f.open();
    f.showNames({QStringLiteral("A"), QStringLiteral("B")});
    f.ctl->setSelectedMenuItemIndex(1);
    f.ctl->optionsWindow()->makeKeyAndOrderFront(nullptr);
    auto *code = static_cast<QLineEdit *>(f.ctl->freeboxCodeTextEdit()->qtWidget());
    code->setText(QStringLiteral("12"));
    code->setCursorPosition(1);
    f.ctl.log.lines.clear();
    for (const Qt::Key k : c.keys)
      QTest::keyClick(code, k);
    EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 1u);
    EXPECT_EQ(f.ctl->optionsWindow()->isVisible(), c.windowStaysOpen);
    EXPECT_FALSE(f.ctl->currentCommand().has_value()) << "nothing was sent";
    EXPECT_EQ(f.ctl.log.lines.filter(QRegularExpression(QStringLiteral("key$|^select|^tune|^quit"))), QStringList());
    EXPECT_EQ(code->text(), QStringLiteral("12"));
  }
}

} // namespace
