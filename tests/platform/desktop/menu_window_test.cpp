// The menu window with the real panel: its width while typing, and the managed window of Wayland
// sessions (placed, focused, closed when the focus leaves the app).
#include "platform/desktop/DesktopSession.h"
#include "platform/desktop/MenuPlacement.h"
#include "platform/desktop/TrayClick.h"
#include "platform/desktop/WindowPlacer.h"

#include "tests/menu/MenuFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using menu_testing::MenuFixture;
using testing_support::waitFor;

// Only the session type and the name of the Qt platform vary; the other values are the same for
// every case.
platform::DesktopSession session(const char *type, const char *platformName) {
  return platform::desktopSessionFor({QString::fromLatin1(type), QStringLiteral("wayland-0"), QStringLiteral("KDE"),
                                      QString(), QString::fromLatin1(platformName)});
}

// Makes a click whose place on the screen is known. Tests that need a click without a place pass a
// default TrayClick instead.
platform::TrayClick clickAt(const QPoint &p, const QString &token = QString()) {
  platform::TrayClick click;
  click.place = platform::TrayClick::Place::Screen;
  click.position = p;
  click.activationToken = token;
  return click;
}

// The whole screen, panels included. QRect's bottom() is the last line inside it: on a screen 1080
// px high that starts at 0 it is 1079, so panelClick() is at y 1069, the eleventh line from the
// bottom.
QRect screen() { return QGuiApplication::primaryScreen()->geometry(); }

// A click on the bottom panel, near the right end, of the test screen.
QPoint panelClick() { return {screen().right() - 100, screen().bottom() - 10}; }

// What a placer does: moves the window where the menu asks, and notes each call.
struct PlacerCall {
  QPoint from;
  bool knownFrom;
  QString token;
  QSize size;
};

// The menu takes ownership of the placer, so the list of calls is shared: the test can go on
// reading it without holding the placer.
class RecordingPlacer final : public platform::WindowPlacer {
public:
  explicit RecordingPlacer(std::shared_ptr<std::vector<PlacerCall>> calls) : calls_(std::move(calls)) {}
  QString name() const override { return QStringLiteral("test"); }
  void place(QWidget *window, const QPoint &from, bool knownFrom, const Target &target, const QString &token) override {
    // Noted before the move, with the position as it was handed over, so a test can see that the
    // place was unknown even though a pointer position is put in below.
    calls_->push_back({from, knownFrom, token, window->size()});
    // Where the pointer is, for a click the host gave no place for.
    const QPoint pointer = knownFrom ? from : panelClick();
    // The callback turns a pointer position and a size into the window's corner, so the placement
    // rules stay with the caller and the placer supplies just the pointer.
    window->move(target(pointer, window->size()));
  }

private:
  std::shared_ptr<std::vector<PlacerCall>> calls_;
};

// Another application's window, where the focus goes on a click outside the menu.
class OtherApp {
public:
  // The window belongs to this process, so focusWindow() can report it. Waiting for that means the
  // focus has normally moved by the time the caller goes on.
  void takeTheFocus() {
    window_.setGeometry(10, 10, 200, 100);
    window_.show();
    window_.activateWindow();
    waitFor([this] { return QGuiApplication::focusWindow() == window_.windowHandle(); });
  }

private:
  QWidget window_;
};

TEST(MenuWindow, TypingAndRowsLeaveTheWidthAsItWasAtOpening) {
  MenuFixture f;
  // Each pass is measured against its own opening, so the second shows that typing and rows do not
  // upset a menu that was opened before.
  for (int opening = 0; opening < 2; ++opening) {
    f.menu().popUpFrom(clickAt(panelClick()));
    ASSERT_TRUE(f.menu().isOpen());
    const int width = f.menuWidget()->width();
    // Geometry of a child widget is relative to its parent, so these stay comparable even when the
    // window itself moves on the screen.
    const QRect panel = f.ctl->mainMenuItemForTesting()->qtWidget()->geometry();
    const QRect field = f.ctl->searchTextField()->qtWidget()->geometry();
    // A search that finds nothing still shows the field's clear button.
    f.type(QStringLiteral("zq"));
    // Gives layout work that runs later from the event loop time to happen; checked at once, a
    // width that changes a moment later would go unseen.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(f.menuWidget()->width(), width) << "opening " << opening;
    EXPECT_EQ(f.ctl->mainMenuItemForTesting()->qtWidget()->geometry(), panel);
    EXPECT_EQ(f.ctl->searchTextField()->qtWidget()->geometry(), field);
    f.showNames({QStringLiteral("A"), QStringLiteral("B")});
    waitFor([] { return false; }, 50);
    EXPECT_EQ(f.menuWidget()->width(), width);
    EXPECT_EQ(f.widgetOf(f.row(0))->width(), panel.width()) << "rows as wide as the panel";
    f.menu().cancelTracking();
  }
}

// Qt hides a pop-up on a press outside it; on the icon, the host's report of that press follows.
TEST(MenuWindow, APopUpThatClosedItselfIgnoresTheIconClickThatFollowsButNotAClose) {
  MenuFixture f;
  f.ctl->statusItemForTesting()->clickFromHost(clickAt(panelClick()));
  ASSERT_TRUE(waitFor([&] { return f.menu().isOpen(); }));
  // Hides the widget directly, as Qt does, and not through cancelTracking(): the menu has to
  // notice by itself, and this is what sets closedMomentsAgo().
  f.menuWidget()->hide();
  ASSERT_FALSE(f.menu().isOpen());
  EXPECT_TRUE(f.menu().closedMomentsAgo());
  f.ctl->statusItemForTesting()->clickFromHost(clickAt(panelClick()));
  // Clicks may open the menu a little later, so the test waits before it says that this one did
  // not.
  waitFor([] { return false; }, 50);
  EXPECT_FALSE(f.menu().isOpen()) << "the host's report of the press that closed it";
  // The mark runs out by itself. After that the very same click opens the menu again.
  ASSERT_TRUE(waitFor([&] { return !f.menu().closedMomentsAgo(); }));
  f.ctl->statusItemForTesting()->clickFromHost(clickAt(panelClick()));
  ASSERT_TRUE(waitFor([&] { return f.menu().isOpen(); }));
  f.menu().cancelTracking();
  EXPECT_FALSE(f.menu().closedMomentsAgo()) << "closed on request (Escape, a row, a click on the icon)";
}

TEST(MenuWindow, APopUpOnX11OpensAboveTheBottomPanelAndGrowsUpwards) {
  MenuFixture f;
  f.menu().popUpFrom(clickAt(panelClick()));
  const QRect opened = f.menuWidget()->geometry();
  EXPECT_EQ(f.menuWidget()->windowType(), Qt::Popup);
  // The click is 11 px from the bottom: the panel it is in is taken to be 22 px high.
  EXPECT_EQ(opened.bottom(), screen().bottom() - 22) << "over the panel the click was in";
  // With the bottom and right edges known, the menu lies up and to the left of the click. On a
  // screen 1080 px high its last line is 1079 - 22 = 1057.
  EXPECT_EQ(opened.right(), panelClick().x()) << "its corner at the click";
  f.showNames({QStringLiteral("A"), QStringLiteral("B")});
  EXPECT_EQ(f.menuWidget()->geometry().bottom(), opened.bottom());
  // Two rows of 20 px. As the bottom edge stays, the top edge goes up by the same 40.
  EXPECT_EQ(f.menuWidget()->height(), opened.height() + 40);
  f.menu().cancelTracking();
}

// One kind of session to run the tests in. The session type and the platform name are separate
// because an xcb client can run in a Wayland session. The name becomes part of the test's name, so
// it must be unique and use only letters, digits and underscores.
struct ManagedCase {
  const char *name;
  const char *sessionType;
  const char *platformName;
  bool withPlacer;
};

// Each test below runs once for every case in the list at the end, with a new fixture and so an
// empty list of calls each time.
class ManagedMenu : public testing::TestWithParam<ManagedCase> {
protected:
  void open(MenuFixture &f, const platform::TrayClick &click) {
    const ManagedCase &c = GetParam();
    std::unique_ptr<platform::WindowPlacer> placer;
    if (c.withPlacer)
      placer = std::make_unique<RecordingPlacer>(calls);
    // The session is set before the click, so that the menu opens by the rules of that session.
    // Without a placer in the case, a null pointer is passed.
    f.menu().setDesktopSession(session(c.sessionType, c.platformName), std::move(placer));
    // As the tray host reports it, so that the status item follows the menu it opened.
    f.ctl->statusItemForTesting()->clickFromHost(click);
    ASSERT_TRUE(waitFor([&] { return f.menu().isOpen(); }));
  }
  std::shared_ptr<std::vector<PlacerCall>> calls = std::make_shared<std::vector<PlacerCall>>();
};

TEST_P(ManagedMenu, IsAFocusedWindowThatClosesWhenTheFocusLeavesTheApp) {
  MenuFixture f;
  open(f, clickAt(panelClick()));
  EXPECT_EQ(f.menuWidget()->windowType(), Qt::Tool) << "a window the compositor manages";
  EXPECT_TRUE(f.menuWidget()->windowFlags().testFlag(Qt::FramelessWindowHint));
  // The menu must really have the focus first; otherwise there would be none to lose in the step
  // below.
  ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == f.menuWidget()->windowHandle(); }));
  EXPECT_TRUE(f.ctl->searchTextField()->hasKeyboardFocus());
  // Drops what opening wrote, so that the first two lines below belong to the closing.
  f.ctl.log.lines.clear();
  // The temporary lives until the end of this statement: its window takes the focus and is gone
  // again before the wait for the menu begins.
  OtherApp().takeTheFocus();
  ASSERT_TRUE(waitFor([&] { return !f.menu().isOpen(); }));
  // Only the first two lines are compared: the reason comes before the delegate's message, and
  // later lines may follow. With fewer lines mid() returns what there is and the comparison fails.
  EXPECT_EQ(f.ctl.log.lines.mid(0, 2),
            QStringList({QStringLiteral("Menu closed: focus lost"), QStringLiteral("menuDidClose (active? 1)")}));
  EXPECT_TRUE(f.menu().closedMomentsAgo());
}

TEST_P(ManagedMenu, TheClickOnTheIconThatTookTheFocusDoesNotReopenItTheNextOneDoes) {
  MenuFixture f;
  open(f, clickAt(panelClick()));
  ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == f.menuWidget()->windowHandle(); }));
  OtherApp().takeTheFocus();
  ASSERT_TRUE(waitFor([&] { return !f.menu().isOpen(); }));
  // Stands for the host's late report: the press has already moved the focus and closed the menu
  // when the click arrives.
  f.ctl->statusItemForTesting()->clickFromHost(platform::TrayClick{});
  waitFor([] { return false; }, 50);
  EXPECT_FALSE(f.menu().isOpen()) << "the host's report of the click that closed it";
  ASSERT_TRUE(waitFor([&] { return !f.menu().closedMomentsAgo(); }));
  f.ctl->statusItemForTesting()->clickFromHost(platform::TrayClick{});
  EXPECT_TRUE(waitFor([&] { return f.menu().isOpen(); }));
  // While open, a click on the icon closes it, and only that.
  f.ctl->statusItemForTesting()->clickFromHost(platform::TrayClick{});
  EXPECT_TRUE(waitFor([&] { return !f.menu().isOpen(); }));
  EXPECT_FALSE(f.menu().closedMomentsAgo()) << "not closed by a loss of focus";
  // A click taken twice would close the menu and then open it again; the wait gives such a second
  // opening time to show.
  waitFor([] { return false; }, 50);
  EXPECT_FALSE(f.menu().isOpen());
}

TEST_P(ManagedMenu, TheOptionsWindowTakesTheFocusAndTheMenuStaysUntilTheFocusLeavesTheApp) {
  MenuFixture f;
  open(f, clickAt(panelClick()));
  ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == f.menuWidget()->windowHandle(); }));
  f.ctl->buttonOptions(nullptr);
  // The handle is null for a widget that has no native window yet, so the wait below checks it
  // before comparing; two null pointers would otherwise count as focus.
  QWindow *options = f.ctl->optionsWindow()->qtWidget()->windowHandle();
  ASSERT_TRUE(waitFor([&] { return options && QGuiApplication::focusWindow() == options; }));
  // The menu has lost the focus to a window of the app. It has to stay open through this wait too,
  // not just at the moment of the change.
  waitFor([] { return false; }, 50);
  EXPECT_TRUE(f.menu().isOpen());
  OtherApp().takeTheFocus();
  EXPECT_TRUE(waitFor([&] { return !f.menu().isOpen(); }));
}

TEST_P(ManagedMenu, EscapeCloses) {
  MenuFixture f;
  open(f, clickAt(panelClick()));
  f.key(Qt::Key_Escape);
  // No wait here: the menu is closed by the time the key has been handled. As this is a close on
  // request, a click on the icon straight after it is not held back.
  EXPECT_FALSE(f.menu().isOpen());
  EXPECT_FALSE(f.menu().closedMomentsAgo());
}

TEST_P(ManagedMenu, GoesWhereThePlacementRulesSayAndKeepsItsBottomEdgeAsRowsCome) {
  const ManagedCase &c = GetParam();
  MenuFixture f;
  open(f, clickAt(panelClick(), QStringLiteral("token-1")));
  const QRect opened = f.menuWidget()->geometry();
  // A Wayland client without a placer is the one case left out: nothing is expected of its
  // position. An xcb window can move itself.
  const bool placed = c.withPlacer || std::string(c.platformName) == "xcb";
  f.showNames({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
  if (placed) {
    const QSize size = opened.size();
    const platform::ScreenArea area{screen(), QGuiApplication::primaryScreen()->availableGeometry()};
    const QRect anchor(panelClick(), QSize(1, 1));
    // The expected corner comes from the same placement functions, fed with the size at opening.
    // This checks that the menu uses them with the right click and screen; the X11 test above
    // checks fixed distances.
    EXPECT_EQ(opened.topLeft(), platform::menuTopLeft(anchor, size, platform::chooseMenuSide(anchor, size, area)));
    EXPECT_EQ(f.menuWidget()->geometry().bottom(), opened.bottom());
  }
  if (c.withPlacer) {
    // After showing, then again for each new size.
    ASSERT_GE(calls->size(), 2u);
    EXPECT_EQ((*calls)[0].from, panelClick());
    EXPECT_TRUE((*calls)[0].knownFrom);
    EXPECT_EQ((*calls)[0].token, QStringLiteral("token-1"));
    EXPECT_EQ((*calls)[0].size, opened.size());
    for (size_t i = 1; i < calls->size(); ++i) {
      EXPECT_EQ((*calls)[i].token, QString()) << "a token serves once";
      EXPECT_NE((*calls)[i].size, (*calls)[i - 1].size) << "only a new size asks again";
    }
    // Whatever the steps between, the last call has the full size: three rows of 20 px more than
    // at opening.
    EXPECT_EQ(calls->back().size.height(), opened.height() + 60);
  }
  f.menu().cancelTracking();
}

TEST_P(ManagedMenu, AClickWithNoPlaceLeavesThePointerToThePlacer) {
  const ManagedCase &c = GetParam();
  MenuFixture f;
  open(f, platform::TrayClick{});
  if (c.withPlacer) {
    // No rows are added, so the size never changes and the opening is the single call.
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_FALSE((*calls)[0].knownFrom) << "no stale pointer position on a Wayland desktop";
    // The placer puts the pointer at panelClick(), so the menu ends at the same line as for a
    // click with a known place.
    EXPECT_EQ(f.menuWidget()->geometry().bottom(), screen().bottom() - 22) << "at the pointer the placer found";
  }
  f.menu().cancelTracking();
}

// All four are Wayland sessions: the platform name tells a client that goes through xcb from a
// native one, and the flag tells whether a placer helps. Each name ends the name of its tests, as
// in Sessions/ManagedMenu.EscapeCloses/wayland_client_alone.
INSTANTIATE_TEST_SUITE_P(Sessions, ManagedMenu,
                         testing::Values(ManagedCase{"xwayland_moves_itself", "wayland", "xcb", false},
                                         ManagedCase{"xwayland_with_a_placer", "wayland", "xcb", true},
                                         ManagedCase{"wayland_client_with_a_placer", "wayland", "wayland", true},
                                         ManagedCase{"wayland_client_alone", "wayland", "wayland", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
