#include "tests/menu/MenuFixture.h"

#include <gtest/gtest.h>

namespace {

using menu_testing::MenuFixture;
using testing_support::waitFor;

platform::Application *app() { return platform::Application::shared(); }

TEST(MenuLifecycle, AClickWhileActiveOpensAtOnceWithThePanelAndAnEmptyFocusedField) {
  MenuFixture f;
  app()->activateIgnoringOtherApps(true);
  ASSERT_TRUE(waitFor([] { return app()->isActive(); }));
  f.ctl.log.lines.clear();
  f.ctl->statusItemForTesting()->performClick();
  EXPECT_TRUE(f.menu().isOpen()) << "no wait for an activation";
  EXPECT_FALSE(f.ctl->showMenuOnActivation());
  EXPECT_EQ(f.ctl.log.lines.mid(0, 2),
            QStringList({QStringLiteral("showMenu"), QStringLiteral("menuWillOpen (active? 1)")}));
  EXPECT_EQ(f.menu().itemAtIndex(0)->view().get(), f.ctl->mainMenuItemForTesting());
  EXPECT_TRUE(f.ctl->mainMenuItemForTesting()->qtWidget()->isVisible());
  EXPECT_TRUE(f.ctl->searchTextField()->hasKeyboardFocus());
  EXPECT_EQ(f.ctl->searchTextField()->stringValue(), QString());
  f.menu().cancelTracking();
  EXPECT_TRUE(f.ctl.log.contains(QStringLiteral("menuDidClose (active? 1)")));
  EXPECT_EQ(f.menu().itemAtIndex(0)->view(), nullptr) << "the panel is detached while closed";
}

TEST(MenuLifecycle, WhileInactiveAClickWaitsForActivationAndTwoClicksOpenOnce) {
  for (const int clicks : {1, 2}) {
    MenuFixture f;
    app()->resignActive();
    f.ctl.log.lines.clear();
    for (int i = 0; i < clicks; ++i)
      f.ctl->statusItemForTesting()->performClick();
    EXPECT_FALSE(f.menu().isOpen()) << "nothing shows before the activation notice";
    EXPECT_TRUE(f.ctl->showMenuOnActivation());
    ASSERT_TRUE(waitFor([&] { return f.menu().isOpen(); }));
    waitFor([] { return false; }, 50);
    EXPECT_EQ(f.logged("showMenu"), clicks);
    EXPECT_EQ(f.logged("applicationDidBecomeActive"), 1);
    EXPECT_EQ(f.logged("menuWillOpen (active? 1)"), 1);
    f.menu().cancelTracking();
    EXPECT_FALSE(f.ctl->showMenuOnActivation());
  }
}

TEST(MenuLifecycle, BecomingActiveWithoutAPendingClickOnlyLogs) {
  MenuFixture f;
  f.ctl.log.lines.clear();
  f.ctl->applicationDidBecomeActive({});
  EXPECT_EQ(f.ctl.log.lines, QStringList{QStringLiteral("applicationDidBecomeActive")});
  EXPECT_FALSE(f.menu().isOpen());
}

TEST(MenuLifecycle, TheOpeningLineTellsWhetherTheAppWasActive) {
  MenuFixture f;
  app()->resignActive();
  f.ctl->statusItemForTesting()->popUpStatusItemMenu(&f.menu());
  f.menu().cancelTracking();
  EXPECT_TRUE(f.ctl.log.contains(QStringLiteral("menuWillOpen (active? 0)")));
  EXPECT_TRUE(f.ctl.log.contains(QStringLiteral("menuDidClose (active? 0)")));
}

TEST(MenuLifecycle, ReopeningAfterASearchShowsNoRowsAnEmptyFieldAndKeepsTheIndex) {
  MenuFixture f;
  f.open();
  f.showNames({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
  f.ctl->searchTextField()->setStringValue(QStringLiteral("typed"));
  f.ctl->setSelectedMenuItemIndex(2);
  f.menu().cancelTracking();
  EXPECT_EQ(f.rowCount(), 3u) << "rows stay while the menu is closed";
  f.open();
  EXPECT_EQ(f.rowCount(), 0u);
  EXPECT_EQ(f.menu().numberOfItems(), 4) << "panel, separator, options, quit";
  EXPECT_EQ(f.ctl->searchTextField()->stringValue(), QString());
  EXPECT_EQ(f.ctl->selectedMenuItemIndex(), 2u);
  EXPECT_EQ(f.logged("updateMenu"), 0) << "emptying the field runs no search";
}

TEST(MenuLifecycle, OpeningHidesAnOpenOptionsWindow) {
  MenuFixture f;
  f.ctl->buttonOptions(nullptr);
  ASSERT_TRUE(f.ctl->optionsWindow()->isVisible());
  f.open();
  EXPECT_FALSE(f.ctl->optionsWindow()->isVisible());
  EXPECT_EQ(f.logged("windowWillClose"), 0) << "hidden, not closed";
}

TEST(MenuLifecycle, TypingRoutesSearchEditsToTheSearchAndCodeEditsAway) {
  MenuFixture f;
  f.open();
  f.type(QStringLiteral("ab"));
  EXPECT_EQ(f.logged("controlTextDidChange"), 2);
  EXPECT_EQ(f.logged("updateMenu"), 2);
  QTest::keyClicks(f.ctl->freeboxCodeTextEdit()->qtWidget(), QStringLiteral("1"));
  EXPECT_EQ(f.logged("controlTextDidChange"), 3);
  EXPECT_EQ(f.logged("updateMenu"), 2) << "a code edit runs no search";
}

TEST(MenuLifecycle, AnotherStartOpensTheMenuActiveOrNotAndLeavesAnOpenOneOpen) {
  for (const bool active : {true, false}) {
    MenuFixture f;
    if (active) {
      app()->activateIgnoringOtherApps(true);
      ASSERT_TRUE(waitFor([] { return app()->isActive(); }));
    } else {
      app()->resignActive();
    }
    f.ctl.log.lines.clear();
    app()->reopen(QStringLiteral("token-1"));
    ASSERT_TRUE(waitFor([&] { return f.menu().isOpen(); })) << active;
    // A third start while the menu is open must not close it, as a second click on the icon would.
    app()->reopen(QString());
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(f.menu().isOpen()) << active;
    EXPECT_EQ(f.logged("applicationShouldHandleReopen (token? 1)"), 1) << active;
    EXPECT_EQ(f.logged("applicationShouldHandleReopen (token? 0)"), 1) << active;
    EXPECT_EQ(f.logged("menuWillOpen (active? 1)"), 1) << active;
    f.menu().cancelTracking();
  }
}

} // namespace
