/*
 * Drives the controls of the remote's panel and compares three views of a click: the app's log,
 * its command queue and the keys a FakeBox process received. controllerFor points a fresh
 * Controller at the box, click() triggers a control found by name, and the tests look at log and
 * queue at once, then wait until no command is current before they read the box's keys. The box
 * has to be made first, because its port goes into the controller's settings.
 */
#include "platform/desktop/Button.h"
#include "platform/desktop/TextField.h"
#include "tests/support/FakeBox.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using testing_support::Controller;
using testing_support::FakeBox;
using testing_support::waitFor;

struct ActionCase {
  const char *action; // the control's action, and its name in the interface description
  const char *line;   // its log line
  const char *key;    // the key it sends, or none
};

void PrintTo(const ActionCase &c, std::ostream *os) { *os << c.action; }

// The box is started with this code and the options hold the same one, so the requests carry the
// code the box expects.
const QString kCode = QStringLiteral("8642");

std::unique_ptr<Controller> controllerFor(const FakeBox &box) {
  auto ctl = std::make_unique<Controller>([&](testing_support::BundleCopy &b) { b.setRemoteControlHost(box.host()); });
  (*ctl)->options()->setString(QStringLiteral("freeboxcode"), kCode);
  // Drops what was logged during set-up, so the tests can compare whole lists of lines.
  ctl->log.lines.clear();
  return ctl;
}

QString launchLine(const FakeBox &box, const QString &key) {
  return QStringLiteral("Launch request http://%1/pub/remote_control?code=********&key=%2").arg(box.host(), key);
}

// Clicks the control as a user does: a button, or the search field's own action.
void click(Controller &ctl, const char *name) {
  // Holding the shared pointer keeps the control alive through its own action. A failed ASSERT_
  // here leaves click() alone, and the calling test goes on.
  const std::shared_ptr<QObject> object = ctl.nib->objectNamed(QString::fromLatin1(name));
  ASSERT_TRUE(object) << name << " is not in the interface description";
  if (auto *button = qobject_cast<platform::Button *>(object.get())) {
    button->performClick();
  } else {
    auto *field = qobject_cast<platform::TextField *>(object.get());
    ASSERT_TRUE(field) << name << " is neither a button nor a field";
    ASSERT_TRUE(field->sendAction());
  }
}

class PanelAction : public testing::TestWithParam<ActionCase> {};

TEST_P(PanelAction, LogsItsNameThenSendsItsKey) {
  const ActionCase &c = GetParam();
  const bool sendsKey = c.key != nullptr;
  // A click that sends nothing must also leave a running sequence alone.
  FakeBox box(sendsKey ? QStringList() : QStringList{"delay=300 ok"}, kCode);
  ASSERT_TRUE(box.isRunning());
  auto ctl = controllerFor(box);
  AppDelegate &d = **ctl;
  // The box holds the first key for 300 ms while the second waits behind it, which gives the click
  // a known queue to leave untouched. Clearing the log afterwards drops the launch line of "1".
  if (!sendsKey) {
    d.sendFreeboxCommand(QStringLiteral("1"));
    d.sendFreeboxCommand(QStringLiteral("2"));
    ctl->log.lines.clear();
  }

  click(*ctl, c.action);

  if (sendsKey) {
    // Both lines are there before the test waits for anything, action name first: the request is
    // launched within the click itself.
    EXPECT_EQ(ctl->log.lines, (QStringList{QString::fromLatin1(c.line), launchLine(box, QString::fromLatin1(c.key))}));
    ASSERT_TRUE(waitFor([&] { return !d.currentCommand(); }));
    EXPECT_EQ(box.keys(), QStringList{QString::fromLatin1(c.key)});
  } else {
    EXPECT_EQ(ctl->log.lines, QStringList{QString::fromLatin1(c.line)});
    EXPECT_EQ(d.currentCommand(), QStringLiteral("1"));
    EXPECT_EQ(*d.pendingCommands(), QStringList{QStringLiteral("2")});
    ASSERT_TRUE(waitFor([&] { return !d.currentCommand(); }));
    // The sequence ended as it would have without the click: both keys arrived, once each and in
    // order.
    EXPECT_EQ(box.keys(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
  }
}

// The action also becomes the test's name, so it has to be unique and made of letters, digits and
// underscores. The last two rows have no key and take the other branch of the test.
INSTANTIATE_TEST_SUITE_P(
    Panel, PanelAction,
    testing::Values(ActionCase{"buttonPGPlus", "buttonPGPlus", "prgm_inc"},
                    ActionCase{"buttonPGMinus", "buttonPGMinus", "prgm_dec"},
                    ActionCase{"buttonVolPlus", "buttonVolPlus", "vol_inc"},
                    ActionCase{"buttonVolMinus", "buttonVolMinus", "vol_dec"},
                    ActionCase{"buttonMute", "buttonMute", "mute"}, ActionCase{"buttonPower", "buttonPower", "power"},
                    ActionCase{"button1", "button1", "1"}, ActionCase{"button2", "button2", "2"},
                    ActionCase{"button3", "button3", "3"}, ActionCase{"button4", "button4", "4"},
                    ActionCase{"button5", "button5", "5"}, ActionCase{"button6", "button6", "6"},
                    ActionCase{"button7", "button7", "7"}, ActionCase{"button8", "button8", "8"},
                    ActionCase{"button9", "button9", "9"}, ActionCase{"button0", "button0", "0"},
                    ActionCase{"buttonBwd", "buttonBwd", "bwd"}, ActionCase{"buttonFwd", "buttonFwd", "fwd"},
                    ActionCase{"buttonRec", "buttonRec", "rec"}, ActionCase{"buttonPlay", "buttonPlay", "play"},
                    ActionCase{"buttonUp", "buttonUp", "up"}, ActionCase{"buttonDown", "buttonDown", "down"},
                    ActionCase{"buttonLeft", "buttonLeft", "left"}, ActionCase{"buttonRight", "buttonRight", "right"},
                    ActionCase{"buttonRed", "buttonRed", "red"}, ActionCase{"buttonGreen", "buttonGreen", "green"},
                    ActionCase{"buttonYellow", "buttonYellow", "yellow"},
                    ActionCase{"buttonBlue", "buttonBlue", "blue"}, ActionCase{"buttonSelect", "buttonSelect", "ok"},
                    ActionCase{"buttonFree", "buttonFree", "home"}, ActionCase{"buttonAV", "buttonAV", "av"},
                    ActionCase{"buttonOptions", "Options button activated", nullptr},
                    ActionCase{"searchTextField", "Search button activated", nullptr}),
    [](const auto &info) { return std::string(info.param.action); });

// The panel's buttons are pressed inside the open menu: the answers must be served there, and
// each press still waits its turn.
TEST(PanelInOpenMenu, ClicksFasterThanTheBoxAnswersAllGoOut) {
  FakeBox box({"delay=150 ok", "delay=150 ok", "delay=150 ok"}, kCode);
  ASSERT_TRUE(box.isRunning());
  auto ctl = controllerFor(box);
  platform::Menu *menu = (*ctl)->statusMenuForTesting();
  ASSERT_TRUE(menu);
  (*ctl)->showMenu(nullptr);
  ASSERT_TRUE(waitFor([&] { return menu->isOpen(); }));
  ctl->log.lines.clear();

  auto *button = qobject_cast<platform::Button *>(ctl->nib->objectNamed(QStringLiteral("buttonVolPlus")).get());
  ASSERT_TRUE(button);
  for (int i = 0; i < 3; ++i)
    QTest::mouseClick(button->qtWidget(), Qt::LeftButton);
  EXPECT_EQ(ctl->log.count(QStringLiteral("buttonVolPlus")), 3);
  // One key is in flight and two wait, as the clicks come faster than the first answer, which is
  // delayed by 150 ms. Equal keys are queued one by one, not merged.
  EXPECT_EQ(*(*ctl)->pendingCommands(), (QStringList{QStringLiteral("vol_inc"), QStringLiteral("vol_inc")}));

  ASSERT_TRUE(waitFor([&] { return !(*ctl)->currentCommand(); }));
  // The answers were handled while the menu stayed open; had they been held back until it closed,
  // the wait above would have timed out.
  EXPECT_TRUE(menu->isOpen());
  EXPECT_EQ(box.keys(), QStringList(3, QStringLiteral("vol_inc")));
  EXPECT_EQ(ctl->log.count(QStringLiteral("Server sent no data")), 3);
}

} // namespace
