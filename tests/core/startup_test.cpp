/*
 * Runs the whole start-up of the app delegate and checks its step order, its end state and how it
 * copes with absent resources. Building a Controller carries out start-up, so a test can look at
 * the result right after the constructor. Two optional callbacks act earlier: one changes the
 * bundle's resources, the other reaches the delegate in time to observe its first step. Later
 * tests drive the started delegate by hand through resigning, quitting and reopening the menu.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using testing_support::Controller;

namespace {

// What exists at the moment a step is announced, which is before that step has done its work.
struct StepState {
  std::string step;
  bool optionsExist;
  bool statusItemExists;
  bool listsExist;
};

TEST(Startup, RunsItsStepsInOrderWithOptionsFirstAndListsBeforeTheCatalogue) {
  // Declared ahead of the controller because the observer keeps a reference to it, and locals are
  // destroyed in reverse order.
  std::vector<StepState> seen;
  Controller ctl({}, [&seen](AppDelegate &d) {
    d.setStartupObserver([&seen, &d](const char *step) {
      seen.push_back({step, d.options() != nullptr, d.statusItemForTesting() != nullptr,
                      d.filteredChannels() && d.filteredChannelsMenuItems() && d.pendingCommands()});
    });
  });
  std::vector<std::string> names;
  for (const auto &s : seen)
    names.push_back(s.step);
  // The full sequence is pinned, so a step added, renamed or moved has to be changed here, and the
  // count below with it.
  EXPECT_EQ(names, (std::vector<std::string>{"loadOptions", "createStatusItem", "resetMenuOnActivationFlag",
                                             "becomeStatusMenuDelegate", "putPanelIntoMenu", "createLists",
                                             "loadChannels", "becomeTextFieldsDelegate", "hideOptionsWindow",
                                             "setSelectionDefaults", "createFixedRowViews", "colourOptionsWindow",
                                             "showStoredCode", "showStoredPlayer", "showStartAtLogin"}));
  // Stops the test on a wrong count, since the indexes below would otherwise read past the end.
  ASSERT_EQ(seen.size(), 15u);
  // Index 0 is loadOptions, announced while the options are still null; by index 1,
  // createStatusItem, they exist but the item doesn't. Index 6 is loadChannels, right after
  // createLists.
  EXPECT_FALSE(seen[0].optionsExist);
  EXPECT_TRUE(seen[1].optionsExist) << "the options are loaded before the status item is made";
  EXPECT_FALSE(seen[1].statusItemExists);
  EXPECT_TRUE(seen[6].listsExist) << "the lists exist before loadChannels";
}

TEST(Startup, EndsWithTheStartValuesAndWritesNoFile) {
  Controller ctl;
  EXPECT_NE(ctl->statusItemForTesting(), nullptr);
  EXPECT_EQ(ctl->statusItemForTesting()->action(), QStringLiteral("showMenu"));
  EXPECT_EQ(ctl->statusItemForTesting()->menu(), nullptr);
  EXPECT_TRUE(ctl->statusItemForTesting()->image().isValid());
  EXPECT_FALSE(ctl->showMenuOnActivation());
  EXPECT_EQ(ctl->nbMaxFilteredItems(), 10);
  EXPECT_EQ(ctl->selectedMenuItemIndex(), 0u);
  EXPECT_TRUE(ctl->filteredChannels()->isEmpty());
  EXPECT_TRUE(ctl->filteredChannelsMenuItems()->empty());
  EXPECT_TRUE(ctl->pendingCommands()->isEmpty());
  EXPECT_FALSE(ctl->currentCommand().has_value());
  // Pointers that are dereferenced further down are asserted, so a null one ends the test instead
  // of crashing it.
  ASSERT_NE(ctl->channels(), nullptr);
  ASSERT_NE(ctl->statusMenuForTesting(), nullptr);
  EXPECT_EQ(ctl->statusMenuForTesting()->delegate(), &*ctl);
  // The first row of the menu holds the main panel itself, compared by address.
  EXPECT_EQ(ctl->statusMenuForTesting()->itemAtIndex(0)->view().get(), ctl->mainMenuItemForTesting());
  ASSERT_NE(ctl->optionsWindow(), nullptr);
  EXPECT_FALSE(ctl->optionsWindow()->isVisible());
  ASSERT_NE(ctl->freeboxCodeTextEdit(), nullptr);
  EXPECT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), QString());
  EXPECT_EQ(ctl->searchTextField()->delegate(), &*ctl);
  EXPECT_EQ(ctl->freeboxCodeTextEdit()->delegate(), &*ctl);
  // Start-up leaves the options folder in place but no file in it.
  EXPECT_TRUE(QFileInfo(ctl.home.optionsFolder()).isDir());
  EXPECT_FALSE(QFileInfo::exists(ctl.home.optionsFile())) << "start-up writes no file";
}

TEST(Startup, ResigningActiveOnlyLogs) {
  Controller ctl;
  // Both values differ from their start values, false and 0, so a reset while resigning would
  // show.
  ctl->setShowMenuOnActivation(true);
  ctl->setSelectedMenuItemIndex(3);
  // Drops the start-up lines, because the log is compared as a whole below.
  ctl.log.lines.clear();
  ctl->applicationWillResignActive({});
  EXPECT_EQ(ctl.log.lines, QStringList{QStringLiteral("applicationWillResignActive")});
  EXPECT_TRUE(ctl->showMenuOnActivation());
  EXPECT_EQ(ctl->selectedMenuItemIndex(), 3u);
}

TEST(Startup, QuitLogsAndEndsTheApplicationWithoutSendingWaitingKeys) {
  Controller ctl;
  // One key is under way and a second one waits, yet quitting may log nothing beyond its own line.
  ctl->setCurrentCommand(QStringLiteral("1"));
  ctl->pendingCommands()->append(QStringLiteral("2"));
  ctl.log.lines.clear();
  ctl->quitApp();
  EXPECT_EQ(ctl.log.lines, QStringList{QStringLiteral("quitApp")});
  // Quitting is seen as a flag on the shared application; the process goes on, so the checks after
  // it still run.
  EXPECT_TRUE(platform::Application::shared()->isTerminating());
  EXPECT_FALSE(QFileInfo::exists(ctl.home.optionsFile())) << "nothing is saved at quit";
}

TEST(Startup, TheListsStayTheSameObjectsForTheWholeRun) {
  Controller ctl;
  // Addresses are kept rather than contents: a new list with equal contents would still fail the
  // comparison at the end.
  const auto *filtered = ctl->filteredChannels().get();
  const auto *rows = ctl->filteredChannelsMenuItems().get();
  const auto *pending = ctl->pendingCommands().get();
  platform::Menu *menu = ctl->statusMenuForTesting();
  // Opening, updating, sending a key, closing and opening again are the moments when a list could
  // be swapped for a new one.
  menu->popUpNear(platform::Rect(10, 10, 1, 1));
  ctl->updateMenu();
  ctl->sendFreeboxCommand(QStringLiteral("1"));
  menu->cancelTracking();
  menu->popUpNear(platform::Rect(10, 10, 1, 1));
  menu->cancelTracking();
  EXPECT_EQ(ctl->filteredChannels().get(), filtered);
  EXPECT_EQ(ctl->filteredChannelsMenuItems().get(), rows);
  EXPECT_EQ(ctl->pendingCommands().get(), pending);
}

// An interface description that lacks every object: each outlet reads as none and every
// operation on it does nothing.
TEST(Startup, AnInterfaceDescriptionWithoutObjectsLeavesHarmlessOutlets) {
  Controller ctl([](testing_support::BundleCopy &bundle) {
    // The description is well formed and has a root widget, so it can be loaded, but looking up
    // any named object finds nothing.
    bundle.writeResource(QStringLiteral("MainMenu.ui"),
                         "<?xml version=\"1.0\"?><ui version=\"4.0\"><widget class=\"QWidget\" name=\"root\"/></ui>");
  });
  EXPECT_EQ(ctl->searchTextField(), nullptr);
  EXPECT_EQ(ctl->optionsWindow(), nullptr);
  EXPECT_EQ(ctl->statusMenuForTesting(), nullptr);
  // These calls follow a session from opening the menu to closing it, with null senders; getting
  // through them without a crash is the main check.
  ctl->showMenu(nullptr);
  ctl->menuWillOpen(nullptr);
  ctl->updateMenu();
  ctl->refreshMenu();
  ctl->buttonOptions(nullptr);
  ctl->showOptionsWindow();
  ctl->tuneSelectedChannel();
  ctl->windowWillClose({});
  ctl->menuDidClose(nullptr);
  EXPECT_FALSE(ctl->isHighlighted(nullptr));
  // Shows that showMenu really ran even though there was no menu to show.
  EXPECT_TRUE(ctl.log.contains(QStringLiteral("showMenu")));
}

TEST(Startup, AMissingInterfaceDescriptionOrIconDoesNotEndStartUp) {
  Controller ctl([](testing_support::BundleCopy &bundle) {
    bundle.removeResource(QStringLiteral("MainMenu.ui"));
    bundle.removeResource(QStringLiteral("StatusIcon.png"));
  });
  // The status item is still made without its icon file; only its image is invalid.
  ASSERT_NE(ctl->statusItemForTesting(), nullptr);
  EXPECT_FALSE(ctl->statusItemForTesting()->image().isValid());
  EXPECT_EQ(ctl->nbMaxFilteredItems(), 10);
}

} // namespace
