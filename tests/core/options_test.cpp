/*
 * Drives the options window of a real controller and checks the code in the field, the dictionary
 * in memory, the file on disk and the log against each other. Each Controller brings its own
 * temporary home, and a preparing function can put a file or an obstacle there before start-up
 * reads it. Typing a key or closing the window then triggers a save, which is read back through
 * MutableDictionary, through Python's plistlib or byte by byte. The path helpers look up the
 * current home at each call, so they are of use only while the Controller concerned exists or is
 * being made.
 */
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/core/TestFiles.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::MutableDictionary;
using testing_support::contents;
using testing_support::Controller;
using testing_support::entries;
using testing_support::modeOf;
using testing_support::plistTool;
using testing_support::writeFile;

namespace {

// The folder and file of the options in the home that a Controller has just made: its TempHome
// has set the XDG folders before the bundle is prepared.
QString optionsFolder() { return platform::FileManager::applicationSupportDirectory() + QStringLiteral("/Lumitack"); }
QString optionsFile() { return optionsFolder() + QStringLiteral("/useroptions"); }

// Prepares the home before start-up; the folder is made as the app would make it.
std::function<void(testing_support::BundleCopy &)> beforeStart(std::function<void()> prepare) {
  return [prepare](testing_support::BundleCopy &) { prepare(); };
}
// The lambda keeps its own copy of data because it runs later, while a Controller is being made.
// The paths are looked up then too, and so lie in that Controller's home.
std::function<void(testing_support::BundleCopy &)> withOptionsFile(const QByteArray &data) {
  return beforeStart([data] {
    // Makes one level only, so the folder above must already exist.
    QDir().mkdir(optionsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(optionsFile(), data);
  });
}

QByteArray xmlPlist(const QByteArray &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}
// codeValue is a piece of XML with its tags, not plain text, so that a test can store a number or
// a dictionary as the code.
QByteArray codeFile(const QByteArray &codeValue) {
  return xmlPlist("<dict><key>freeboxcode</key>" + codeValue + "<key>version</key><integer>100</integer></dict>");
}

// The cast is unchecked and holds only while the widget behind the field is a QLineEdit.
QLineEdit *codeField(Controller &ctl) { return static_cast<QLineEdit *>(ctl->freeboxCodeTextEdit()->qtWidget()); }
QLineEdit *searchField(Controller &ctl) { return static_cast<QLineEdit *>(ctl->searchTextField()->qtWidget()); }

// Gives no value when no dictionary can be loaded. An empty code is an empty string instead, so a
// comparison with QString() also proves that the file is there and readable.
std::optional<QString> storedCode() {
  const auto stored = MutableDictionary::dictionaryWithContentsOfFile(optionsFile());
  return stored ? stored->stringForKey(QStringLiteral("freeboxcode")) : std::nullopt;
}

::testing::AssertionResult plistlibReads(const QByteArray &json) {
  // Python's reader is used here rather than MutableDictionary, because an error shared by the
  // latter's reading and writing would cancel out.
  return plistTool({QStringLiteral("check"), optionsFile(), QString::fromUtf8(json)});
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void openMenu(Controller &ctl) {
  ctl->statusMenuForTesting()->popUpNear(platform::Rect(100, 100, 22, 22));
  ASSERT_TRUE(ctl->statusMenuForTesting()->isOpen());
}

// Lets every event already posted be handled (an activation asked for comes at the next turn).
void settle() {
  // Handling one event may post another, so a single round might not be enough.
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
}

// Everything below the folder of applications' data: names, access, contents.
QStringList snapshot() {
  QStringList out;
  const QString top = platform::FileManager::applicationSupportDirectory();
  // Tells a missing folder from an empty one, which would otherwise both give an empty list.
  out << (QFileInfo::exists(top) ? QStringLiteral("folder") : QStringLiteral("no folder"));
  QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The access bits are printed in octal. A folder cannot be opened as a file, so its contents
    // show as "<unreadable>", but its name and access still count.
    out << QStringLiteral("%1 %2 %3").arg(path).arg(modeOf(path), 0, 8).arg(QString::fromUtf8(contents(path)));
  }
  // QDirIterator promises no order, and two snapshots are compared line by line.
  out.sort();
  return out;
}

// As root every access check passes; take the file-access capabilities out of effect for as long
// as a test needs a read-only folder to be read-only. They stay permitted and come back after.
class WithoutFileAccessOverride {
public:
  // The three capabilities have numbers below 32, so their bits are all in the first of the two
  // structs. For an ordinary user they are normally not in effect, and clearing them changes
  // nothing.
  WithoutFileAccessOverride() {
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    syscall(SYS_capset, &header_, reduced);
  }
  // Must run on the thread that made the object, because capabilities belong to a thread.
  ~WithoutFileAccessOverride() { syscall(SYS_capset, &header_, saved_); }

private:
  // Version 3 of the interface passes two structs of 32 bits each, hence the arrays of two. The 0
  // means the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

// The defaults live in memory only: both keys are there at once, while the file appears with the
// first save.
TEST(Options, AFirstRunStartsWithTheDefaultsAndWritesNothing) {
  Controller ctl;
  EXPECT_TRUE(QFileInfo(optionsFolder()).isDir());
  EXPECT_EQ(modeOf(optionsFolder()), 0700);
  EXPECT_FALSE(QFileInfo::exists(optionsFile()));
  EXPECT_EQ(ctl->pathForUserDataFile(), optionsFile());
  ASSERT_NE(ctl->options(), nullptr);
  EXPECT_EQ(ctl->options()->keys(), QStringList({QStringLiteral("freeboxcode"), QStringLiteral("version")}));
  EXPECT_EQ(ctl->options()->stringForKey(QStringLiteral("freeboxcode")), QString());
  EXPECT_EQ(ctl->options()->integerForKey(QStringLiteral("version")), 100);
  EXPECT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), QString());
  EXPECT_EQ(codeField(ctl)->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(ctl->optionsWindow()->isVisible());
  const platform::Color colour = ctl->optionsWindow()->backgroundColor();
  EXPECT_NEAR(colour.redComponent(), 0.45, 1e-3);
  EXPECT_NEAR(colour.greenComponent(), 0.4, 1e-3);
  EXPECT_NEAR(colour.blueComponent(), 0.36, 1e-3);
  EXPECT_NEAR(colour.alphaComponent(), 1.0, 1e-3);
}

TEST(Options, EveryKeystrokeInTheCodeFieldSavesTheTextSoFar) {
  Controller ctl;
  ctl->buttonOptions(nullptr);
  const QString code = QStringLiteral("Zq9xW4kT");
  // After key i the file must hold the first i characters, so after the third key it holds "Zq9".
  // A save put off until the typing ends would fail at the first key.
  for (int i = 1; i <= code.size(); ++i) {
    QTest::keyClick(codeField(ctl), code.at(i - 1).toLatin1());
    EXPECT_EQ(storedCode(), code.left(i)) << "after key " << i;
  }
  EXPECT_EQ(ctl->options()->stringForKey(QStringLiteral("freeboxcode")), code);
  EXPECT_EQ(modeOf(optionsFile()), 0600);
  EXPECT_TRUE(plistlibReads(R"({"freeboxcode": "Zq9xW4kT", "version": 100})"));
  // Deleting runs down to i = 0, where an empty code must be stored rather than the key removed.
  for (int i = code.size() - 1; i >= 0; --i) {
    QTest::keyClick(codeField(ctl), Qt::Key_Backspace);
    EXPECT_EQ(storedCode(), code.left(i)) << "after deleting down to " << i;
  }
  EXPECT_TRUE(plistlibReads(R"({"freeboxcode": "", "version": 100})"));
  // Eight keys typed and eight deleted.
  EXPECT_EQ(ctl.log.count(QStringLiteral("controlTextDidChange")), 16);
  EXPECT_EQ(entries(optionsFolder()), QStringList{QStringLiteral("useroptions")});
  // Looks for the first three characters only, so that a line carrying a part of the code, as
  // typed so far, is caught as well.
  for (const QString &line : ctl.log.lines)
    EXPECT_FALSE(line.contains(code.left(3))) << "a log line carries the code: " << line.toStdString();
}

// The parameter is the plist format that the Python tool writes.
class PlistlibFile : public testing::TestWithParam<const char *> {};

TEST_P(PlistlibFile, IsReadAndASaveKeepsEveryOtherKeyAsItWas) {
  const QString form = QString::fromLatin1(GetParam());
  Controller ctl(beforeStart([form] {
    QDir().mkdir(optionsFolder());
    ASSERT_TRUE(plistTool({QStringLiteral("write-extras"), optionsFile(), form}));
  }));
  // The typed 1 goes to the end of this text, which gives the 00001 expected below.
  EXPECT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), QStringLiteral("0000"));
  ctl->buttonOptions(nullptr);
  QTest::keyClick(codeField(ctl), Qt::Key_1);
  EXPECT_TRUE(plistTool({QStringLiteral("check-extras"), optionsFile(), QStringLiteral("00001")}))
      << "the new code, every other key unchanged, and still no version";
}

INSTANTIATE_TEST_SUITE_P(BothForms, PlistlibFile, testing::Values("xml", "binary"));

TEST(Options, AnUnreadableFileGivesTheDefaultsAndTheNextSaveReplacesIt) {
  // The last case drops exactly "100</integer></dict>" and the closing plist lines. The code 1234
  // is still complete in what remains, yet it must not be used: a damaged file counts as a whole.
  const struct {
    const char *name;
    std::function<void(testing_support::BundleCopy &)> prepare;
  } cases[] = {
      {"no file", {}},
      {"an empty file", withOptionsFile("")},
      {"not a property list", withOptionsFile("freeboxcode = 1234\n")},
      {"an array at the root", withOptionsFile(xmlPlist("<array><string>1234</string></array>"))},
      {"a binary header and garbage", withOptionsFile(QByteArray("bplist00").append(64, '\x7f'))},
      {"cut short", withOptionsFile(codeFile("<string>1234</string>").chopped(30))},
  };
  // A start without any file sets the standard for the log. This Controller is gone at the end of
  // the statement, before the cases make their own.
  const QStringList startLog = Controller().log.lines;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Controller ctl(c.prepare);
    EXPECT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), QString());
    EXPECT_EQ(ctl->options()->keys(), QStringList({QStringLiteral("freeboxcode"), QStringLiteral("version")}));
    EXPECT_EQ(ctl.log.lines, startLog) << "nothing is logged about the file";
    ctl.log.lines.clear();
    // Showing and closing the window is enough to save, without a key typed, so the file then
    // holds the defaults whatever stood there before.
    ctl->showOptionsWindow();
    ctl->optionsWindow()->performClose(nullptr);
    EXPECT_EQ(ctl.log.lines, QStringList{QStringLiteral("windowWillClose")});
    EXPECT_TRUE(plistlibReads(R"({"freeboxcode": "", "version": 100})"));
  }
}

TEST(Options, TheCodeTypedInOneRunIsInTheFieldAtTheNextStart) {
  QByteArray saved;
  {
    // The first Controller ends with this block, so the bytes are carried over by hand into the
    // home of the next one.
    Controller first;
    first->buttonOptions(nullptr);
    QTest::keyClicks(codeField(first), QStringLiteral("31415926"));
    saved = contents(optionsFile());
  }
  Controller next(withOptionsFile(saved));
  EXPECT_EQ(next->freeboxCodeTextEdit()->stringValue(), QStringLiteral("31415926"));
  EXPECT_NE(codeField(next)->displayText(), QStringLiteral("31415926")) << "shown masked";
  EXPECT_EQ(contents(optionsFile()), saved) << "start-up writes nothing";
}

// Written by hand, the code may be no text; the field and the requests then agree on one text.
TEST(Options, ACodeThatIsNoTextIsTakenAsText) {
  // Only the integer has a text to show. The boolean and the dictionary become an empty text, not
  // a missing value.
  const struct {
    const char *name;
    QByteArray value;
    QString shown;
  } cases[] = {
      {"an integer", "<integer>12345678</integer>", QStringLiteral("12345678")},
      {"a boolean", "<true/>", QString()},
      {"a dictionary", "<dict><key>a</key><string>1</string></dict>", QString()},
  };
  const qsizetype startLines = Controller().log.lines.size();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Controller ctl(withOptionsFile(codeFile(c.value)));
    EXPECT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), c.shown);
    EXPECT_EQ(ctl->options()->stringForKey(QStringLiteral("freeboxcode")), c.shown);
    EXPECT_EQ(ctl.log.lines.size(), startLines + 1) << "one line tells what was done";
    // The close writes the converted text back, so the file afterwards holds a string where the
    // number or dictionary was.
    ctl->optionsWindow()->performClose(nullptr);
    EXPECT_EQ(storedCode(), c.shown);
  }
}

TEST(Options, OpeningTheMenuHidesTheWindowWithoutSavingAndClosingItSaves) {
  Controller ctl;
  ctl->buttonOptions(nullptr);
  ASSERT_TRUE(ctl->optionsWindow()->isVisible());
  // Hiding and closing are told apart by two traces, the windowWillClose line and the file:
  // opening the menu leaves neither, performClose leaves both.
  openMenu(ctl);
  EXPECT_FALSE(ctl->optionsWindow()->isVisible());
  EXPECT_FALSE(ctl.log.contains(QStringLiteral("windowWillClose")));
  EXPECT_FALSE(QFileInfo::exists(optionsFile()));
  ctl->showOptionsWindow();
  ASSERT_TRUE(ctl->optionsWindow()->isVisible());
  ctl->optionsWindow()->performClose(nullptr);
  EXPECT_FALSE(ctl->optionsWindow()->isVisible());
  EXPECT_EQ(ctl.log.count(QStringLiteral("windowWillClose")), 1);
  EXPECT_TRUE(plistlibReads(R"({"freeboxcode": "", "version": 100})"));
}

// Clicks the widget from the nib instead of calling buttonOptions, so that the connection between
// button and action is tested too.
void clickOptionsButton(Controller &ctl) {
  auto button = std::dynamic_pointer_cast<platform::View>(ctl.nib->objectNamed(QStringLiteral("buttonOptions")));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button->qtWidget(), Qt::LeftButton);
}

// The options button activates the application; the options row (Return while it is selected)
// closes the menu instead, and does not activate.
TEST(Options, TheTwoWaysOfOpeningTheWindowDifferInActivationAndInTheMenu) {
  const struct {
    const char *name;
    std::function<void(Controller &)> open;
    bool activates;
  } cases[] = {
      {"the options button", clickOptionsButton, true},
      {"the options row", [](Controller &ctl) { QTest::keyClick(searchField(ctl), Qt::Key_Return); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Controller ctl;
    openMenu(ctl);
    // Events left over from opening the menu are handled before the log is cleared; a late
    // activation line would otherwise be counted against the case.
    settle();
    ctl.log.lines.clear();
    c.open(ctl);
    settle();
    EXPECT_TRUE(ctl->optionsWindow()->isVisible());
    // What the button does to the menu is checked in a test of its own below.
    if (!c.activates)
      EXPECT_FALSE(ctl->statusMenuForTesting()->isOpen());
    EXPECT_EQ(ctl.log.contains(QStringLiteral("Options button activated")), c.activates);
    EXPECT_EQ(ctl.log.contains(QStringLiteral("applicationDidBecomeActive")), c.activates)
        << ctl.log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(optionsFile())) << "opening saves nothing";
  }
}

TEST(Options, TheOptionsButtonLeavesTheMenuOpen) {
  Controller ctl;
  openMenu(ctl);
  clickOptionsButton(ctl);
  settle();
  EXPECT_TRUE(ctl->optionsWindow()->isVisible());
  EXPECT_TRUE(ctl->statusMenuForTesting()->isOpen());
}

TEST(Options, AFileThatOthersMayReadBecomesPrivateWithTheNextSave) {
  // The file is opened to others only after start-up, so the change from 0644 to 0600 can come
  // only from the save that follows.
  Controller ctl(withOptionsFile(codeFile("<string>1</string>")));
  ASSERT_EQ(QFile::setPermissions(optionsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                     QFile::ReadOther | QFile::ReadUser | QFile::WriteUser),
            true);
  ASSERT_EQ(modeOf(optionsFile()), 0644);
  EXPECT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), QStringLiteral("1"));
  ctl->buttonOptions(nullptr);
  QTest::keyClick(codeField(ctl), Qt::Key_2);
  EXPECT_EQ(storedCode(), QStringLiteral("12"));
  EXPECT_EQ(modeOf(optionsFile()), 0600);
}

TEST(Options, ASaveThatCannotBeWrittenChangesNothingOnDiskAndTheCodeStaysInUse) {
  const QByteArray old = codeFile("<string>old</string>");
  const struct {
    const char *name;
    std::function<void(testing_support::BundleCopy &)> prepare;
    // For an obstacle that may come only after start-up has read the file; the other cases put
    // theirs in place through prepare.
    std::function<void()> beforeTyping;
    QString shownAtStart;
    const char *why; // logged once, at the first keystroke
  } cases[] = {
      {"a read-only folder", withOptionsFile(old),
       [] { QFile::setPermissions(optionsFolder(), QFile::ReadOwner | QFile::ExeOwner); }, QStringLiteral("old"),
       "could not create a temporary file: Permission denied"},
      {"a file where the folder goes",
       beforeStart([old] { writeFile(optionsFolder(), old); }),
       {},
       QString(),
       "could not open its folder: Not a directory"},
      // The desktop's data folder is made when missing; here it cannot be, as a file stands above it.
      {"no folder above it",
       beforeStart([] {
         const QString local = QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.local");
         // The folder has to go first, since a file cannot be made under a name that a folder
         // holds.
         QDir(local).removeRecursively();
         writeFile(local, QByteArray("not a folder"));
       }),
       {},
       QString(),
       "could not open its folder: Not a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Controller ctl(c.prepare);
    EXPECT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), c.shownAtStart);
    if (c.beforeTyping)
      c.beforeTyping();
    // Taken after the obstacle is in place, so that any difference found later comes from the
    // attempts to save.
    const QStringList before = snapshot();
    ctl.log.lines.clear();
    ctl->buttonOptions(nullptr);
    {
      // Lasts for the typing and the closing only. Without it a run as root would write into the
      // read-only folder and the save would succeed.
      WithoutFileAccessOverride asAnyUser;
      QTest::keyClicks(codeField(ctl), QStringLiteral("new"));
      ctl->optionsWindow()->performClose(nullptr);
    }
    // The code in memory moves on although no save worked: "old" becomes "oldnew".
    EXPECT_EQ(ctl->options()->stringForKey(QStringLiteral("freeboxcode")), c.shownAtStart + QStringLiteral("new"));
    EXPECT_EQ(snapshot(), before) << "the old file whole, no temporary file, no folder made";
    // Three keys and the close make four failed saves, but the reason stays the same, so only the
    // first adds a line.
    const QStringList expected = {
        QStringLiteral("Options button activated"),
        QStringLiteral("controlTextDidChange"),
        QStringLiteral("Options file %1 not saved, the last one saved is kept: %2")
            .arg(optionsFile(), QLatin1String(c.why)),
        QStringLiteral("controlTextDidChange"),
        QStringLiteral("controlTextDidChange"),
        QStringLiteral("windowWillClose"),
    };
    // Leaves out the lines that begin with "application", so that activation messages do not
    // disturb the expected order.
    EXPECT_EQ(ctl.log.lines.filter(QRegularExpression(QStringLiteral("^(?!application)")))
                  .join(QLatin1Char('\n'))
                  .toStdString(),
              expected.join(QLatin1Char('\n')).toStdString())
        << "one line, at the first failure";
    // Without write access to the folder an ordinary user could not delete what is in it.
    QFile::setPermissions(optionsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

// The code field keeps to the options window: Return closes it and the code typed so far is on
// disk; the arrows before it moved nothing in the menu.
TEST(Options, ReturnInTheCodeFieldClosesTheWindowWithTheCodeSaved) {
  Controller ctl;
  ctl->buttonOptions(nullptr);
  ASSERT_TRUE(ctl->optionsWindow()->isVisible());
  QTest::keyClicks(codeField(ctl), QStringLiteral("9876"));
  // Two steps down and one up do not cancel out, so arrows that reached a menu with enough rows
  // would leave the selection away from 0.
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
    QTest::keyClick(codeField(ctl), key);
  EXPECT_EQ(ctl->selectedMenuItemIndex(), 0u);
  QTest::keyClick(codeField(ctl), Qt::Key_Return);
  EXPECT_FALSE(ctl->optionsWindow()->isVisible());
  EXPECT_TRUE(ctl.log.contains(QStringLiteral("windowWillClose")));
  EXPECT_FALSE(ctl.log.contains(QStringLiteral("Enter key")));
  EXPECT_TRUE(plistlibReads(R"({"freeboxcode": "9876", "version": 100})"));
}

} // namespace
