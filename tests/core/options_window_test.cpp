// The options window's choice of player and its start-at-login box, driven through real input.
#include "platform/foundation/AutostartFolder.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/core/TestFiles.h"
#include "tests/support/FakeBox.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using platform::MutableDictionary;
using testing_support::Controller;
using testing_support::FakeBox;
using testing_support::writeFile;

QString optionsFolder() { return platform::FileManager::applicationSupportDirectory() + QStringLiteral("/Lumitack"); }
QString optionsFile() { return optionsFolder() + QStringLiteral("/useroptions"); }

QByteArray optionsWithPlayer(const QByteArray &playerEntry) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>freeboxcode</key>"
         "<string>1234</string><key>version</key><integer>100</integer>" +
         playerEntry + "</dict>\n</plist>\n";
}

QVariant storedPlayer() {
  const auto stored = MutableDictionary::dictionaryWithContentsOfFile(optionsFile());
  return stored ? stored->objectForKey(QStringLiteral("freeboxplayer")) : QVariant();
}

QLineEdit *hostField(Controller &ctl) { return static_cast<QLineEdit *>(ctl->playerHostField()->qtWidget()); }
QRadioButton *option(Controller &ctl, int index) {
  return ctl->playerChoice()->qtWidget()->findChildren<QRadioButton *>().value(index);
}
QCheckBox *startAtLoginBox(Controller &ctl) { return static_cast<QCheckBox *>(ctl->startAtLoginBox()->qtWidget()); }
void clickOption(Controller &ctl, int index) {
  QRadioButton *button = option(ctl, index);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}
void typeHost(Controller &ctl, const QString &text) {
  hostField(ctl)->setFocus();
  QTest::keyClicks(hostField(ctl), text);
}
void closeWindow(Controller &ctl) { QTest::keyClick(hostField(ctl), Qt::Key_Return); }

// Two fake boxes, one per player; keys go to one of them or, for a typed host, to a third.
struct Players {
  FakeBox one, two, typed;
};

int boxThatGotTheKey(Players &boxes, Controller &ctl) {
  ctl->sendFreeboxCommand(QStringLiteral("ok"));
  FakeBox *all[] = {&boxes.one, &boxes.two, &boxes.typed};
  testing_support::waitFor(
      [&] { return std::any_of(std::begin(all), std::end(all), [](FakeBox *b) { return !b->keys().isEmpty(); }); });
  int got = -1;
  for (int i = 0; i < 3; ++i)
    if (all[i]->keys() == QStringList{QStringLiteral("ok")})
      got = got == -1 ? i : -2;
  return got;
}

// The options file as today's version writes it (no key), and with each kind of value under the
// new key: the keys go to that player, a value that is no choice means player 1, and the window
// shows the choice in use.
TEST(PlayerChoice, TheOptionsFileWithOrWithoutTheKeySendsToThatPlayer) {
  const struct {
    const char *name;
    QByteArray entry; // %TYPED% is the third box's host
    int box;          // 0 player 1, 1 player 2, 2 the typed host
    int option;
    bool logsNoChoice;
  } cases[] = {
      {"no key (today's file)", "", 0, 0, false},
      {"1", "<key>freeboxplayer</key><integer>1</integer>", 0, 0, false},
      {"2", "<key>freeboxplayer</key><integer>2</integer>", 1, 1, false},
      {"a typed host", "<key>freeboxplayer</key><string>%TYPED%</string>", 2, 2, false},
      {"3", "<key>freeboxplayer</key><integer>3</integer>", 0, 0, true},
      {"a host that fails the check", "<key>freeboxplayer</key><string>%TYPED%/x?key=power</string>", 0, 0, true},
      {"a boolean", "<key>freeboxplayer</key><true/>", 0, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Players boxes;
    QByteArray entry = c.entry;
    entry.replace("%TYPED%", boxes.typed.host().toUtf8());
    Controller ctl([&](testing_support::BundleCopy &bundle) {
      bundle.setRemoteControlHost(boxes.one.host());
      bundle.setSecondPlayerHost(boxes.two.host());
      QDir().mkdir(optionsFolder());
      writeFile(optionsFile(), optionsWithPlayer(entry));
    });
    EXPECT_EQ(boxThatGotTheKey(boxes, ctl), c.box);
    EXPECT_EQ(ctl->playerChoice()->selectedIndex(), c.option);
    EXPECT_EQ(ctl.log.contains(QStringLiteral("Options file: freeboxplayer is no player choice, player 1 is used")),
              c.logsNoChoice);
    EXPECT_EQ(hostField(ctl)->text(), c.box == 2 ? boxes.typed.host() : QString());
  }
}

// A choice made in the window applies to the next key; it is on disk at once, beside the code, in
// a file that today's version reads (its code is still text).
TEST(PlayerChoice, AChoiceInTheWindowAppliesToTheNextKeyAndIsSaved) {
  Players boxes;
  Controller ctl([&](testing_support::BundleCopy &bundle) {
    bundle.setRemoteControlHost(boxes.one.host());
    bundle.setSecondPlayerHost(boxes.two.host());
  });
  ctl->buttonOptions(nullptr);
  QTest::keyClicks(ctl->freeboxCodeTextEdit()->qtWidget(), QStringLiteral("1234"));
  clickOption(ctl, 1);
  EXPECT_EQ(storedPlayer(), QVariant(qint64(2)));
  EXPECT_TRUE(ctl.log.contains(QStringLiteral("Player 2 chosen")));
  EXPECT_EQ(boxThatGotTheKey(boxes, ctl), 1);
  typeHost(ctl, boxes.typed.host());
  EXPECT_TRUE(option(ctl, 2)->isChecked()) << "typing a host chooses it";
  closeWindow(ctl);
  EXPECT_EQ(storedPlayer(), QVariant(boxes.typed.host()));
  EXPECT_TRUE(ctl.log.contains(QStringLiteral("Host chosen: ") + boxes.typed.host()));
  EXPECT_TRUE(testing_support::plistTool(
      {QStringLiteral("check"), optionsFile(),
       QStringLiteral(R"({"freeboxcode": "1234", "version": 100, "freeboxplayer": "%1"})").arg(boxes.typed.host())}));
  ctl->sendFreeboxCommand(QStringLiteral("ok"));
  ASSERT_TRUE(boxes.typed.waitForRequests(1));
  clickOption(ctl, 0);
  EXPECT_EQ(storedPlayer(), QVariant(qint64(1)));
}

// Text that fails the check is marked with its reason while it is there, is never saved, and
// closing the window with it keeps the choice in use, which the window shows again.
TEST(PlayerChoice, InvalidTextIsMarkedNotSavedAndClosingKeepsTheLastValidChoice) {
  const struct {
    const char *text;
    const char *reason;
  } cases[] = {
      {"http://box", "The host only, without http://."},
      {"box:0", "The port is a number from 1 to 65535."},
      {"my box", "No spaces."},
      {"::1", "Put an IPv6 address in brackets, as in [::1]:80."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Controller ctl([](testing_support::BundleCopy &) {
      QDir().mkdir(optionsFolder());
      writeFile(optionsFile(), optionsWithPlayer("<key>freeboxplayer</key><integer>2</integer>"));
    });
    ctl->buttonOptions(nullptr);
    typeHost(ctl, QString::fromUtf8(c.text));
    const QString reason = QString::fromUtf8(c.reason);
    EXPECT_EQ(ctl->playerHostField()->problem(), reason);
    EXPECT_FALSE(ctl->playerHostProblem()->isHidden());
    EXPECT_EQ(ctl->playerHostProblem()->stringValue(), reason);
    EXPECT_EQ(storedPlayer(), QVariant(qint64(2))) << "nothing saved while typing";
    closeWindow(ctl);
    EXPECT_FALSE(ctl->optionsWindow()->isVisible());
    EXPECT_EQ(storedPlayer(), QVariant(qint64(2)));
    EXPECT_TRUE(ctl.log.contains(QStringLiteral("Typed host not taken: ") + reason));
    EXPECT_EQ(ctl->playerChoice()->selectedIndex(), 1) << "the window shows the choice in use";
    EXPECT_EQ(hostField(ctl)->text(), QString());
    EXPECT_EQ(ctl->playerHostField()->problem(), QString());
    EXPECT_TRUE(ctl->playerHostProblem()->isHidden());
  }
}

// A half-typed host is checked at each keystroke but taken only when the user is done: closing the
// window, or opening the menu, which takes the window off the screen.
TEST(PlayerChoice, AValidHostIsTakenWhenTheWindowLeavesTheScreen) {
  Controller ctl;
  ctl->buttonOptions(nullptr);
  typeHost(ctl, QStringLiteral("http"));
  EXPECT_EQ(ctl->playerHostField()->problem(), QString()) << "a valid name so far";
  EXPECT_FALSE(storedPlayer().isValid()) << "not taken while typing";
  QTest::keyClicks(hostField(ctl), QStringLiteral(":"));
  EXPECT_FALSE(ctl->playerHostField()->problem().isEmpty());
  QTest::keyClicks(hostField(ctl), QStringLiteral("8080"));
  EXPECT_EQ(ctl->playerHostField()->problem(), QString());
  ctl->statusMenuForTesting()->popUpNear(platform::Rect(100, 100, 22, 22));
  EXPECT_FALSE(ctl->optionsWindow()->isVisible());
  EXPECT_EQ(storedPlayer(), QVariant(QStringLiteral("http:8080")));
}

// The state of an entry in the autostart folder, as the box shows it at start and each time the
// window opens; a click writes an entry that starts this program, or removes it.
TEST(StartAtLogin, TheBoxShowsTheEntryOnDiskAndAClickWritesOrRemovesIt) {
  const struct {
    const char *name;
    std::optional<QByteArray> entry;
    bool shown;
  } cases[] = {
      {"no entry", std::nullopt, false},
      {"an entry", QByteArray("[Desktop Entry]\nType=Application\nExec=lumitack-remote\n"), true},
      {"Hidden=true", QByteArray("[Desktop Entry]\nExec=lumitack-remote\nHidden=true\n"), false},
      {"switched off for GNOME", QByteArray("[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Controller ctl([&](testing_support::BundleCopy &) {
      if (c.entry) {
        QDir().mkpath(platform::AutostartFolder::path());
        writeFile(platform::AutostartFolder::entryPath(QStringLiteral("com.lumitack.Remote")), *c.entry);
      }
    });
    const QString path = ctl.home.path() + QStringLiteral("/.config/autostart/com.lumitack.Remote.desktop");
    EXPECT_EQ(startAtLoginBox(ctl)->isChecked(), c.shown);
    QTest::mouseClick(startAtLoginBox(ctl), Qt::LeftButton, {}, QPoint(6, startAtLoginBox(ctl)->height() / 2));
    EXPECT_EQ(startAtLoginBox(ctl)->isChecked(), !c.shown);
    if (c.shown) {
      EXPECT_FALSE(QFileInfo::exists(path));
      EXPECT_TRUE(ctl.log.contains(QStringLiteral("Start at login turned off")));
    } else {
      const QByteArray written = testing_support::contents(path);
      EXPECT_TRUE(written.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"))
          << written.data();
      EXPECT_TRUE(written.contains("\nTryExec=")) << written.data();
      EXPECT_FALSE(written.contains("Hidden")) << written.data();
      EXPECT_TRUE(ctl.log.contains(QStringLiteral("Start at login turned on")));
    }
    // Changed behind the app's back: the window shows it as it opens.
    if (c.shown)
      writeFile(path, "[Desktop Entry]\nExec=x\n");
    else
      QFile::remove(path);
    ctl->buttonOptions(nullptr);
    EXPECT_EQ(startAtLoginBox(ctl)->isChecked(), c.shown);
  }
}

TEST(StartAtLogin, XdgConfigHomeIsRespectedAndAFailedWriteLeavesTheBoxOff) {
  Controller ctl;
  const QString elsewhere = ctl.home.path() + QStringLiteral("/elsewhere");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(elsewhere));
  startAtLoginBox(ctl)->click();
  EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/autostart/com.lumitack.Remote.desktop")));
  EXPECT_FALSE(QFileInfo::exists(ctl.home.path() + QStringLiteral("/.config/autostart")));
  startAtLoginBox(ctl)->click();
  EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/autostart/com.lumitack.Remote.desktop")));
  // A file where the folder goes: nothing can be written, and the box says so.
  QDir().rmdir(elsewhere + QStringLiteral("/autostart"));
  writeFile(elsewhere + QStringLiteral("/autostart"), "not a folder");
  startAtLoginBox(ctl)->click();
  EXPECT_FALSE(startAtLoginBox(ctl)->isChecked());
  EXPECT_TRUE(ctl.log.contains(QStringLiteral("Cannot write the autostart entry ") + elsewhere +
                               QStringLiteral("/autostart/com.lumitack.Remote.desktop")));
}

} // namespace
