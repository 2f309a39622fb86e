// The options window's widgets are made the first time it is used: what start-up and the menu set
// on its controls before that reaches the widgets, and the controls then behave as made ones do.
#include "platform/desktop/CheckBox.h"
#include "platform/desktop/Choice.h"
#include "platform/desktop/Label.h"
#include "platform/desktop/Nib.h"
#include "platform/desktop/NibWindow.h"
#include "platform/desktop/TextField.h"
#include "platform/desktop/Window.h"
#include "platform/foundation/FileManager.h"
#include "tests/core/TestFiles.h"
#include "tests/platform/desktop/AwaitedWidgets.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failures show the texts themselves.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using platform::AwaitedOutlet;

// The tests cut the bundle's own MainMenu.ui, not a sample, so the expected lists below follow
// that file: adding, renaming or reordering an outlet of either window there means changing
// realPanel or options here.
QByteArray mainDescription() {
  QFile file(QStringLiteral(LUMITACK_BUNDLE_DIR "/MainMenu.ui"));
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

using awaited_testing::made;
using awaited_testing::outlet;
using awaited_testing::Recorder;

// Gives an outlet as one short line: its name, the word for its role, then just what that role
// adds, and the action last. The choice of players comes out as "playerChoice choice of 3
// playerChoiceChanged". Ordinary values of keys are left out, which keeps the lists short but
// means that a tag of 0 is not shown at all.
QString describe(const AwaitedOutlet &o) {
  // Indexed by the number of the role, so the words must stand in the order of
  // AwaitedOutlet::Role, and a role added there needs a word here before it can be described.
  static const char *roles[] = {"field", "choice", "box", "label", "view", "key"};
  QString text = o.name + u' ' + QLatin1String(roles[int(o.role)]);
  if (o.role == AwaitedOutlet::Role::TextField)
    text += QStringLiteral(" kind %1").arg(int(o.kind));
  if (o.role == AwaitedOutlet::Role::Choice)
    text += QStringLiteral(" of %1").arg(o.options);
  if (o.role == AwaitedOutlet::Role::Button && o.tag != 0)
    text += QStringLiteral(" %1").arg(o.tag);
  // A cell shows up only where it is neither empty nor the usual FreeboxButtonCell, so
  // "buttonPower key" turns into "buttonPower key cell PlainCell" once the class is changed.
  if (o.role == AwaitedOutlet::Role::Button && !o.cellClass.isEmpty() &&
      o.cellClass != QLatin1String("FreeboxButtonCell"))
    text += QStringLiteral(" cell ") + o.cellClass;
  // A key's action is its name, unless it says otherwise.
  if (!o.action.isEmpty() && (o.role != AwaitedOutlet::Role::Button || o.action != o.name))
    text += u' ' + o.action;
  return text;
}

// The remote panel of the real description, cut: its keys with their tags, and its search field.
const QString realPanel = QStringLiteral("mainMenuItem: buttonPower key, "
                                         "button1 key, "
                                         "button2 key, "
                                         "button3 key, "
                                         "button4 key, "
                                         "button5 key, "
                                         "button6 key, "
                                         "button7 key, "
                                         "button8 key, "
                                         "button9 key, "
                                         "button0 key, "
                                         "buttonVolPlus key, "
                                         "buttonVolMinus key, "
                                         "buttonMute key, "
                                         "buttonPGPlus key, "
                                         "buttonPGMinus key, "
                                         "buttonUp key, "
                                         "buttonLeft key, "
                                         "buttonSelect key, "
                                         "buttonRight key, "
                                         "buttonDown key, "
                                         "buttonRed key 1, "
                                         "buttonGreen key 4, "
                                         "buttonYellow key 3, "
                                         "buttonBlue key 2, "
                                         "buttonBwd key, "
                                         "buttonPlay key, "
                                         "buttonRec key, "
                                         "buttonFwd key, "
                                         "buttonFree key, "
                                         "buttonAV key, "
                                         "buttonOptions key, "
                                         "searchTextField field kind 1 searchTextChange");

// Which windows and views can wait for their widgets, with what outlets; anything else is made at
// load.
TEST(CutOutWindows, OnlyWindowsAndViewsWhoseControlsCanWaitAreCut) {
  const QByteArray real = mainDescription();
  // Outlets are compared in the order in which the cut lists them, not sorted. Keys come ahead of
  // the rest there: startAtLoginBox is fifth as a box, but first in the case that makes it a key.
  const QString options =
      QStringLiteral("optionsWindow: freeboxCodeTextEdit field kind 2, playerHostField field kind 0, "
                     "playerChoice choice of 3 playerChoiceChanged, playerHostProblem label, "
                     "startAtLoginBox box startAtLoginChanged, extensionHint view");
  const auto realWindows = [&] { return QStringList{realPanel, options}; };
  // Changing the opening tag is enough to turn the box into a key, as a closing tag names no
  // class; the properties inside stay, and so the key still has the action startAtLoginChanged.
  QByteArray withButton = real;
  withButton.replace("<widget class=\"QCheckBox\" name=\"startAtLoginBox\">",
                     "<widget class=\"RemoteButton\" name=\"startAtLoginBox\">");
  // The first key of the panel, with what is set on it.
  const auto powerKey = [&real](const char *property) {
    // The property goes in right behind the opening tag. The menu case uses this to close the
    // power key at once and open a QMenu behind it, which then takes over the key's old properties
    // and its closing tag, so the text stays well formed.
    const QByteArray key = "<widget class=\"RemoteButton\" name=\"buttonPower\">";
    return QByteArray(real).replace(key, key + property);
  };
  // The power key, the first, with its tag given otherwise.
  const auto powerTag = [&real](const char *value) {
    // Replaces by position, not by text: the search for a zero starts at the first property named
    // tag, so just the power key's number is exchanged and the other zeros in the file stay.
    QByteArray text = real;
    const QByteArray zero = "<number>0</number>";
    return text.replace(text.indexOf(zero, text.indexOf("name=\"tag\"")), zero.size(), value);
  };
  QByteArray otherCell = real; // the power key's
  otherCell.replace(otherCell.indexOf("FreeboxButtonCell"), qsizetype(qstrlen("FreeboxButtonCell")), "PlainCell");
  // A tag of 7 written as a string is expected to read as the number 7, where a truth value in the
  // same place keeps the whole panel from waiting.
  const QString panelWithPowerTag7 =
      QString(realPanel).replace(QStringLiteral("buttonPower key,"), QStringLiteral("buttonPower key 7,"));
  // A window absent from the list is expected to stay in the rest. An empty list means that
  // nothing at all is cut: a doubt about the description as a whole gives up both windows, while a
  // doubt about one widget gives up only the window that holds it.
  const struct {
    const char *name;
    QByteArray description;
    QStringList windows; // "name: outlet, outlet…"
  } cases[] = {
      {"the real description", real, realWindows()},
      {"a window with a remote key",
       withButton,
       {realPanel, QStringLiteral("optionsWindow: startAtLoginBox key startAtLoginChanged, freeboxCodeTextEdit field "
                                  "kind 2, playerHostField field kind 0, playerChoice choice of 3 playerChoiceChanged, "
                                  "playerHostProblem label, extensionHint view")}},
      // A key's tag reads as the made widget's property would; one that would read otherwise is made at load.
      {"a tag given as text", powerTag("<string>7</string>"), {panelWithPowerTag7, options}},
      {"a tag given as a truth value", powerTag("<bool>true</bool>"), {options}},
      {"a key of another cell",
       otherCell,
       {QString(realPanel).replace(QStringLiteral("buttonPower key,"),
                                   QStringLiteral("buttonPower key cell PlainCell,")),
        options}},
      {"a panel holding a menu",
       powerKey("</widget><widget class=\"QMenu\" name=\"keyMenu\"><property name=\"nibRole\" stdset=\"0\">"
                "<string>view</string></property>"),
       {options}},
      {"a panel with a key of no name",
       QByteArray(real).replace("<widget class=\"RemoteButton\" name=\"buttonMute\">",
                                "<widget class=\"RemoteButton\">"),
       {options}},
      {"cut short", real.left(real.indexOf("<widget class=\"QMenu\"")), {}},
      // Read as text, a commented-out widget would count.
      {"with a comment", QByteArray(real).replace("<customwidgets>", "<!-- <widget> --><customwidgets>"), {}},
      {"with a processing instruction",
       QByteArray(real).replace("<customwidgets>", "<?note <widget ?><customwidgets>"),
       {}},
      {"with a connection across the cut",
       QByteArray(real).replace("<connections/>", "<connections><connection><sender>startAtLoginBox</sender>"
                                                  "<signal>toggled(bool)</signal><receiver>searchTextField</receiver>"
                                                  "<slot>clear()</slot></connection></connections>"),
       {}},
      // A tag's end is looked for outside its quoted values.
      {"a name holding />",
       QByteArray(real).replace("name=\"startAtLoginBox\"", "name=\"startAtLogin/>Box\""),
       {realPanel, QStringLiteral("optionsWindow: freeboxCodeTextEdit field kind 2, playerHostField field kind 0, "
                                  "playerChoice choice of 3 playerChoiceChanged, playerHostProblem label, "
                                  "startAtLogin/>Box box startAtLoginChanged, extensionHint view")}},
      {"an action as a byte string",
       QByteArray(real).replace("<string notr=\"true\">playerChoiceChanged</string>",
                                "<cstring>playerChoiceChanged</cstring>"),
       realWindows()},
      // Found by name when made: two widgets of one name would share a control.
      {"two widgets of one name",
       QByteArray(real).replace("name=\"extensionHint\"", "name=\"playerHostProblem\""),
       {realPanel}},
      {"two keys of one name", QByteArray(real).replace("name=\"buttonAV\"", "name=\"buttonFree\""), {options}},
      {"a field that cuts its text itself",
       QByteArray(real).replace("<widget class=\"SecureTextField\" name=\"freeboxCodeTextEdit\">",
                                "<widget class=\"SecureTextField\" name=\"freeboxCodeTextEdit\"><property "
                                "name=\"maxLength\"><number>8</number></property>"),
       {realPanel}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const platform::CutDescription cut = platform::cutOutWindows(c.description);
    QStringList windows;
    for (const platform::CutWindow &w : cut.windows) {
      QStringList outlets;
      for (const AwaitedOutlet &o : w.outlets)
        outlets << describe(o);
      windows << w.name + QStringLiteral(": ") + outlets.join(QStringLiteral(", "));
      // A cut window is made later from its own description, so that has to carry what the whole
      // file gave it: the class name, the custom classes and the window itself.
      EXPECT_TRUE(w.description.contains("<class>MainInterface</class>")) << "the texts' translation context";
      EXPECT_TRUE(w.description.contains("<class>SecureTextField</class>")) << "the custom classes";
      EXPECT_TRUE(w.description.contains("name=\"" + w.name.toUtf8() + '"')) << "itself";
      // A window left in the rest as well would be made at load and again on first use.
      EXPECT_FALSE(cut.rest.contains("name=\"" + w.name.toUtf8() + '"'));
    }
    EXPECT_EQ(windows, c.windows);
    // With nothing cut, the rest has to be the input byte for byte, so that a description the
    // cutter gives up on loads just as it was written.
    if (cut.windows.empty())
      EXPECT_EQ(cut.rest, c.description);
  }
}

// Each piece of state, set on the control before the window is made and after: the widgets show
// the same, and the control reads back the same before and after.
TEST(AwaitedWindow, StateSetBeforeTheWindowIsMadeReachesItsWidgets) {
  using Set = std::function<void(platform::Nib &)>;
  using Read = std::function<QString(platform::Nib &, QWidget * window)>;
  const auto edit = [](QWidget *window, const char *name) {
    return window->findChild<QLineEdit *>(QString::fromLatin1(name));
  };
  // Names the checked radio button instead of giving its place, which ties an index to a widget:
  // index 1 has to check player2Option. An empty text means that no option is checked.
  const auto checkedOption = [](QWidget *window) {
    for (auto *option : window->findChildren<QRadioButton *>())
      if (option->isChecked())
        return option->objectName();
    return QString();
  };
  // A case sets its state through the controls and reads it in two ways, through the control and
  // off the widgets. The two readings may differ in form, as each is compared only with its own
  // kind.
  const struct {
    const char *what;
    Set set;
    Read control; // read through the control
    Read widget;  // read off the widgets
    const char *shown;
  } cases[] = {
      {"the code, masked",
       [](platform::Nib &n) {
         outlet<platform::TextField>(n, "freeboxCodeTextEdit")->setStringValue(QStringLiteral("2718"));
       },
       [](platform::Nib &n, QWidget *) { return outlet<platform::TextField>(n, "freeboxCodeTextEdit")->stringValue(); },
       [&](platform::Nib &, QWidget *w) {
         // text() gives the real characters even in a masked field, so the masking has to be read
         // from the echo mode.
         QLineEdit *e = edit(w, "freeboxCodeTextEdit");
         return e->text() + (e->echoMode() == QLineEdit::Password ? QStringLiteral(" masked") : QString());
       },
       "2718 masked"},
      {"player 2 chosen", [](platform::Nib &n) { outlet<platform::Choice>(n, "playerChoice")->setSelectedIndex(1); },
       [](platform::Nib &n, QWidget *) {
         return QString::number(outlet<platform::Choice>(n, "playerChoice")->selectedIndex());
       },
       [&](platform::Nib &, QWidget *w) { return checkedOption(w); }, "player2Option"},
      {"an option that is not there",
       [](platform::Nib &n) { outlet<platform::Choice>(n, "playerChoice")->setSelectedIndex(3); },
       [](platform::Nib &n, QWidget *) {
         // Index 3 names no option, as the three run from 0 to 2. What the control reads back is
         // not fixed here, only that it is the same before and after; the widgets have to show the
         // first option.
         return QString::number(outlet<platform::Choice>(n, "playerChoice")->selectedIndex());
       },
       [&](platform::Nib &, QWidget *w) { return checkedOption(w); }, "player1Option"},
      {"a host with its problem",
       [](platform::Nib &n) {
         auto *host = outlet<platform::TextField>(n, "playerHostField");
         host->setStringValue(QStringLiteral("my box"));
         host->setProblem(QStringLiteral("No spaces."));
         outlet<platform::Label>(n, "playerHostProblem")->setStringValue(QStringLiteral("No spaces."));
         outlet<platform::Label>(n, "playerHostProblem")->setHidden(false);
       },
       [](platform::Nib &n, QWidget *) {
         auto *host = outlet<platform::TextField>(n, "playerHostField");
         auto *label = outlet<platform::Label>(n, "playerHostProblem");
         return host->stringValue() + u'|' + host->problem() + u'|' + label->stringValue() +
                (label->isHidden() ? QStringLiteral(" hidden") : QString());
       },
       [&](platform::Nib &, QWidget *w) {
         // The field carries its problem in three places, the tool tip, the accessible description
         // and the background colour, and all three have to reach the widget along with the text.
         QLineEdit *e = edit(w, "playerHostField");
         auto *label = w->findChild<QLabel *>(QStringLiteral("playerHostProblem"));
         return e->text() + u'|' + e->toolTip() + u'|' + e->accessibleDescription() + u'|' +
                e->palette().color(QPalette::Base).name() + u'|' + label->text() +
                (label->isHidden() ? QStringLiteral(" hidden") : QString());
       },
       "my box|No spaces.|No spaces.|#ffd6d6|No spaces."},
      {"a problem cleared again",
       [](platform::Nib &n) {
         auto *host = outlet<platform::TextField>(n, "playerHostField");
         // When both calls come before the widgets exist, it is the last state that has to arrive,
         // not the first: no tool tip and no tint.
         host->setProblem(QStringLiteral("No spaces."));
         host->setProblem(QString());
       },
       [](platform::Nib &n, QWidget *) { return outlet<platform::TextField>(n, "playerHostField")->problem(); },
       [&](platform::Nib &, QWidget *w) {
         QLineEdit *e = edit(w, "playerHostField");
         // An untinted field has the base colour of the application's palette, so the comparison
         // holds under a dark theme too, where a fixed white would not.
         const bool tinted = e->palette().color(QPalette::Base) != QPalette().color(QPalette::Base);
         return e->toolTip() + (tinted ? QStringLiteral("tinted") : QString());
       },
       ""},
      {"start at login on", [](platform::Nib &n) { outlet<platform::CheckBox>(n, "startAtLoginBox")->setOn(true); },
       [](platform::Nib &n, QWidget *) {
         return QString::number(outlet<platform::CheckBox>(n, "startAtLoginBox")->isOn());
       },
       [](platform::Nib &, QWidget *w) {
         return QString::number(w->findChild<QCheckBox *>(QStringLiteral("startAtLoginBox"))->isChecked());
       },
       "1"},
      {"the extension's line shown",
       [](platform::Nib &n) { outlet<platform::View>(n, "extensionHint")->setHidden(false); },
       [](platform::Nib &n, QWidget *) {
         // The control tells whether it is hidden, so it reads 0 where the widget, asked whether
         // it is visible, reads 1. A widget counts as visible only while its window is shown as
         // well, so the widget's reading also needs the window on the screen.
         return QString::number(outlet<platform::View>(n, "extensionHint")->isHidden());
       },
       [](platform::Nib &, QWidget *w) {
         return QString::number(w->findChild<QLabel *>(QStringLiteral("extensionHint"))->isVisible());
       },
       "1"},
      {"the window's colour",
       [](platform::Nib &n) {
         // Each part is scaled to 255 and rounded: 0.45 gives 114.75, so 115 or hex 73; 0.4 gives
         // 102 or 66; 0.36 gives 91.8, so 92 or 5c. The 1 behind the colour in the expected text
         // is the fill flag.
         outlet<platform::Window>(n, "optionsWindow")
             ->setBackgroundColor(platform::Color::calibratedRGB(0.45, 0.4, 0.36));
       },
       [](platform::Nib &n, QWidget *) {
         return outlet<platform::Window>(n, "optionsWindow")->backgroundColor().toQColor().name();
       },
       [](platform::Nib &, QWidget *w) {
         return w->palette().color(QPalette::Window).name() + QString::number(w->autoFillBackground());
       },
       "#73665c1"},
  };
  const auto window = [](platform::Nib &n) { return outlet<platform::Window>(n, "optionsWindow"); };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The readers of the control take no notice of the window, so null is passed for it: before
    // the window is made there is none to give.
    const awaited_testing::SetBeforeAndAfter seen = awaited_testing::setBeforeAndAfter(
        "optionsWindow",
        [&](platform::Nib &n) {
          window(n)->makeKeyAndOrderFront(nullptr);
          return window(n)->qtWidget();
        },
        c.set, [&](platform::Nib &n) { return c.control(n, nullptr); }, c.widget,
        [&](platform::Nib &n) { window(n)->orderOut(nullptr); }, false);
    // The expected text is checked against one run only; the next line carries it over to the
    // other.
    EXPECT_EQ(seen.shownBefore, QString::fromUtf8(c.shown));
    EXPECT_EQ(seen.shownBefore, seen.shownAfter) << "the same as set on the made widgets";
    EXPECT_EQ(seen.readBefore, seen.readAfter) << "the control reads the same before the window is made";
  }
}

// Delegates and targets are set at start, long before the widgets exist; the made widgets report
// to them, and a window never shown still tells its delegate when it is closed.
TEST(AwaitedWindow, DelegatesAndTargetsSetBeforeHearTheMadeWidgets) {
  std::unique_ptr<platform::Nib> nib = platform::Nib::load(QStringLiteral(LUMITACK_BUNDLE_DIR "/MainMenu.ui"));
  ASSERT_NE(nib, nullptr);
  Recorder recorder;
  auto *code = outlet<platform::TextField>(*nib, "freeboxCodeTextEdit");
  auto *window = outlet<platform::Window>(*nib, "optionsWindow");
  // One recorder is the delegate of the field and the window and the target of the choice and the
  // box, so what it hears is one list in order of arrival.
  code->setDelegate(&recorder);
  window->setDelegate(&recorder);
  outlet<platform::Choice>(*nib, "playerChoice")->setTarget(&recorder);
  outlet<platform::CheckBox>(*nib, "startAtLoginBox")->setTarget(&recorder);
  window->performClose(nullptr);
  EXPECT_EQ(recorder.heard, QStringList{QStringLiteral("WindowWillClose")});
  recorder.heard.clear();

  window->makeKeyAndOrderFront(nullptr);
  QWidget *shown = window->qtWidget();
  // The typing goes to the made widget itself. One character gives one change, reported with the
  // field's text, and Escape is reported as cancelOperation: and not as a change.
  QTest::keyClicks(code->qtWidget(), QStringLiteral("7"));
  QTest::keyClick(code->qtWidget(), Qt::Key_Escape);
  outlet<platform::Choice>(*nib, "playerChoice")->performClickOnOption(1);
  outlet<platform::CheckBox>(*nib, "startAtLoginBox")->performClick();
  // Comparing the whole list also shows that making and showing the window reported nothing by
  // itself.
  EXPECT_EQ(recorder.heard,
            (QStringList{QStringLiteral("ControlTextDidChange 7"), QStringLiteral("cancelOperation:"),
                         QStringLiteral("playerChoiceChanged"), QStringLiteral("startAtLoginChanged")}));
  window->orderOut(nullptr);
  window->makeKeyAndOrderFront(nullptr);
  EXPECT_EQ(window->qtWidget(), shown) << "shown again, not made again";
  EXPECT_EQ(made("freeboxCodeTextEdit"), 1);
}

// The app's start-up and the menu's opening leave the window unmade; the options button makes it,
// once, with what start-up read from the options file.
TEST(AwaitedWindow, StartUpAndTheMenuLeaveItUnmadeAndTheOptionsButtonMakesItOnce) {
  testing_support::Controller ctl([](testing_support::BundleCopy &) {
    // The options file has to be there before start-up reads it, hence the callback. Its player
    // number counts from 1: the 2 in it stands for player2Option, which the control knows as index
    // 1.
    QDir().mkpath(platform::FileManager::applicationSupportDirectory() + QStringLiteral("/Lumitack"));
    testing_support::writeFile(
        platform::FileManager::applicationSupportDirectory() + QStringLiteral("/Lumitack/useroptions"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>freeboxcode</key>"
        "<string>1234</string><key>version</key><integer>100</integer><key>freeboxplayer</key><integer>2</integer>"
        "</dict>\n</plist>\n");
  });
  ctl->statusMenuForTesting()->popUpNear(platform::Rect(100, 100, 22, 22));
  // The counts below mean something only once the menu is really open, so the test stops here if
  // it does not open in time.
  ASSERT_TRUE(testing_support::waitFor([&] { return ctl->statusMenuForTesting()->isOpen(); }));
  EXPECT_EQ(made("optionsWindow"), 0);
  EXPECT_EQ(made("freeboxCodeTextEdit"), 0);
  ctl->buttonOptions(nullptr);
  ASSERT_TRUE(ctl->optionsWindow()->isVisible());
  EXPECT_EQ(made("optionsWindow"), 1);
  auto *code = static_cast<QLineEdit *>(ctl->freeboxCodeTextEdit()->qtWidget());
  EXPECT_EQ(code->text(), QStringLiteral("1234"));
  EXPECT_EQ(code->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(ctl->playerChoice()->qtWidget()->findChild<QRadioButton *>(QStringLiteral("player2Option"))->isChecked());
  ctl->statusMenuForTesting()->cancelTracking();
  ctl->statusMenuForTesting()->popUpNear(platform::Rect(100, 100, 22, 22));
  EXPECT_FALSE(ctl->optionsWindow()->isVisible()) << "the menu's opening takes it off the screen";
  ctl->buttonOptions(nullptr);
  EXPECT_EQ(made("optionsWindow"), 1);
  // The field still has the widget it got the first time, though the window was hidden in between.
  EXPECT_EQ(ctl->freeboxCodeTextEdit()->qtWidget(), code);
}

} // namespace
