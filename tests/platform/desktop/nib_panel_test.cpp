// The remote panel's widgets are made after start-up: what start-up and the controller set on its
// keys, its search field and the panel itself before that reaches the widgets; the menu holds the
// waiting panel and shows it, at its natural size, once made; anything that needs the widgets
// makes them, and otherwise the event loop does, a moment after it starts.
#include "core/AppDelegate.h"
#include "platform/desktop/Button.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/Nib.h"
#include "platform/desktop/TextField.h"
#include "platform/desktop/Window.h"
#include "tests/platform/desktop/AwaitedWidgets.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failures show the texts themselves.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using testing_support::Controller;
using testing_support::waitFor;

using awaited_testing::made;
using awaited_testing::outlet;
using awaited_testing::Recorder;

// Hidden on purpose: before its window first shows, Qt counts every widget as hidden.
bool hiddenOnPurpose(const QWidget *w) { return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden(); }

// A cell that tells which title it drew.
class TitleCell final : public platform::ButtonCell {
public:
  explicit TitleCell(QString *drawn) : drawn_(drawn) {}
  platform::Rect drawTitle(const platform::AttributedString &, const platform::Rect &frame, platform::View *) override {
    *drawn_ = QStringLiteral("drawn ") + title();
    return frame;
  }

private:
  QString *drawn_;
};

// Each piece of state, set before the panel is made and after: the widgets show the same, and the
// outlet reads back the same before and after.
TEST(AwaitedPanel, StateSetBeforeThePanelIsMadeReachesItsWidgets) {
  using Set = std::function<void(platform::Nib &, Recorder &, QString & drawn)>;
  using Read = std::function<QString(platform::Nib &)>;
  using Show = std::function<QString(platform::Nib &, Recorder &, QString & drawn)>;
  const auto key = [](platform::Nib &n, const char *name) { return outlet<platform::Button>(n, name); };
  const auto keyWidget = [&](platform::Nib &n, const char *name) {
    return static_cast<QAbstractButton *>(key(n, name)->qtWidget());
  };
  const auto field = [](platform::Nib &n) { return outlet<platform::TextField>(n, "searchTextField"); };
  const auto edit = [&](platform::Nib &n) { return static_cast<QLineEdit *>(field(n)->qtWidget()); };
  const auto panel = [](platform::Nib &n) { return outlet<platform::View>(n, "mainMenuItem"); };
  const struct {
    const char *what;
    Set set;
    Read outlet; // read through the outlet
    Show shown;  // read off the widgets, or what they do
    const char *expected;
  } cases[] = {
      {"a key's title",
       [&](platform::Nib &n, Recorder &, QString &) { key(n, "button1")->setTitle(QStringLiteral("Un")); },
       [&](platform::Nib &n) { return key(n, "button1")->title(); },
       [&](platform::Nib &n, Recorder &, QString &) { return keyWidget(n, "button1")->text(); }, "Un"},
      {"a key's tag, action and target",
       [&](platform::Nib &n, Recorder &r, QString &) {
         key(n, "buttonRed")->setTag(9);
         key(n, "buttonRed")->setAction(QStringLiteral("buttonBlue"));
         key(n, "buttonRed")->setTarget(&r);
       },
       [&](platform::Nib &n) { return key(n, "buttonRed")->action() + QString::number(key(n, "buttonRed")->tag()); },
       [&](platform::Nib &n, Recorder &r, QString &) {
         QTest::mouseClick(keyWidget(n, "buttonRed"), Qt::LeftButton);
         return r.heard.join(u',') + QStringLiteral(" from tag %1").arg(r.senderTags.value(0, -1));
       },
       "buttonBlue from tag 9"},
      {"a key's cell, and the title it draws",
       [&](platform::Nib &n, Recorder &, QString &drawn) {
         key(n, "button2")->setCell(std::make_unique<TitleCell>(&drawn));
       },
       [&](platform::Nib &n) {
         return QString::number(dynamic_cast<TitleCell *>(key(n, "button2")->cell()) != nullptr);
       },
       [&](platform::Nib &n, Recorder &, QString &drawn) {
         keyWidget(n, "button2")->grab();
         return drawn;
       },
       "drawn 2"},
      {"a key hidden", [&](platform::Nib &n, Recorder &, QString &) { key(n, "buttonAV")->setHidden(true); },
       [&](platform::Nib &n) { return QString::number(key(n, "buttonAV")->isHidden()); },
       [&](platform::Nib &n, Recorder &, QString &) {
         return QString::number(hiddenOnPurpose(keyWidget(n, "buttonAV")));
       },
       "1"},
      {"the search text",
       [&](platform::Nib &n, Recorder &, QString &) { field(n)->setStringValue(QStringLiteral("TF1")); },
       [&](platform::Nib &n) { return field(n)->stringValue(); },
       [&](platform::Nib &n, Recorder &, QString &) { return edit(n)->text(); }, "TF1"},
      {"the search field's delegate and action",
       [&](platform::Nib &n, Recorder &r, QString &) {
         field(n)->setDelegate(&r);
         field(n)->setTarget(&r);
       },
       [&](platform::Nib &n) { return field(n)->action(); },
       [&](platform::Nib &n, Recorder &r, QString &) {
         QTest::keyClicks(edit(n), QStringLiteral("a"));
         QTest::keyClick(edit(n), Qt::Key_Down);
         field(n)->sendAction();
         return r.heard.join(u',');
       },
       "ControlTextDidChange a,moveDown:,searchTextChange"},
      {"the search field's focus asked for",
       [&](platform::Nib &n, Recorder &, QString &) { field(n)->becomeFirstResponder(); },
       [&](platform::Nib &) { return QString(); },
       [&](platform::Nib &n, Recorder &, QString &) {
         return QString::number(edit(n)->window()->focusWidget() == edit(n)) +
                QString::number(field(n)->hasKeyboardFocus());
       },
       "11"},
      {"the panel hidden", [&](platform::Nib &n, Recorder &, QString &) { panel(n)->setHidden(true); },
       [&](platform::Nib &n) { return QString::number(panel(n)->isHidden()); },
       [&](platform::Nib &n, Recorder &, QString &) { return QString::number(hiddenOnPurpose(panel(n)->qtWidget())); },
       "1"},
      {"the panel's frame asked for",
       [&](platform::Nib &n, Recorder &, QString &) { panel(n)->setFrame(platform::Rect(0, 0, 300, 520)); },
       [&](platform::Nib &n) {
         return QStringLiteral("%1x%2").arg(panel(n)->frame().width()).arg(panel(n)->frame().height());
       },
       [&](platform::Nib &n, Recorder &, QString &) {
         const QWidget *w = panel(n)->qtWidget();
         return QStringLiteral("%1x%2 %3").arg(w->width()).arg(w->height()).arg(w->maximumWidth());
       },
       "300x520 300"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    QString drawn;
    const awaited_testing::SetBeforeAndAfter seen = awaited_testing::setBeforeAndAfter(
        "mainMenuItem", [&](platform::Nib &n) { return panel(n)->qtWidget(); },
        [&](platform::Nib &n) {
          recorder.heard.clear();
          recorder.senderTags.clear();
          c.set(n, recorder, drawn);
        },
        c.outlet, [&](platform::Nib &n, QWidget *) { return c.shown(n, recorder, drawn); }, {}, true);
    EXPECT_EQ(seen.shownBefore, QString::fromUtf8(c.expected));
    EXPECT_EQ(seen.shownBefore, seen.shownAfter) << "the same as set on the made widgets";
    EXPECT_EQ(seen.readBefore, seen.readAfter) << "the outlet reads the same before the panel is made";
  }
}

// What makes the panel after start-up, and where it goes then: into the status menu's first row,
// at its natural size, the menu's window fitted to it, once.
TEST(AwaitedPanel, StartUpLeavesItUnmadeAndItsFirstUseMakesItOnceInTheMenu) {
  const auto key = [](Controller &ctl, const char *name) {
    return qobject_cast<platform::Button *>(ctl.nib->objectNamed(QString::fromLatin1(name)).get());
  };
  const struct {
    const char *what;
    std::function<void(Controller &)> use;
  } cases[] = {
      {"the menu opening",
       [](Controller &ctl) {
         ctl->showMenu(nullptr);
         ASSERT_TRUE(waitFor([&] { return ctl->statusMenuForTesting()->isOpen(); }));
       }},
      {"a key's title read", [&](Controller &ctl) { EXPECT_EQ(key(ctl, "button5")->title(), QStringLiteral("5")); }},
      {"the search field's window asked for",
       [](Controller &ctl) { EXPECT_NE(ctl->searchTextField()->window(), nullptr); }},
      // Nothing asks: the event loop makes it a moment after it starts, not at once.
      {"the event loop running",
       [](Controller &) {
         QCoreApplication::processEvents();
         EXPECT_EQ(made("mainMenuItem"), 0) << "made as the event loop starts";
         EXPECT_TRUE(waitFor([] { return made("mainMenuItem") == 1; }));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Controller ctl;
    platform::Menu *menu = ctl->statusMenuForTesting();
    platform::View *panel = ctl->mainMenuItemForTesting();
    ASSERT_TRUE(menu && panel);
    EXPECT_EQ(made("mainMenuItem"), 0);
    EXPECT_EQ(made("searchTextField"), 0);
    EXPECT_EQ(menu->itemAtIndex(0)->view().get(), panel) << "the menu holds the waiting panel";

    c.use(ctl);

    ASSERT_EQ(made("mainMenuItem"), 1);
    EXPECT_EQ(made("button5"), 1);
    QWidget *w = panel->qtWidget();
    QWidget *menuWindow = menu->window()->qtWidget();
    EXPECT_EQ(w->parentWidget(), menuWindow);
    EXPECT_EQ(w->size(), w->sizeHint()) << "its natural size";
    EXPECT_EQ(panel->frame().width(), w->width());
    EXPECT_EQ(menuWindow->width(), w->width() + menuWindow->layout()->contentsMargins().left() +
                                       menuWindow->layout()->contentsMargins().right())
        << "the menu fits the panel";
    if (!menu->isOpen()) {
      ctl->showMenu(nullptr);
      ASSERT_TRUE(waitFor([&] { return menu->isOpen() && w->isVisible(); }));
    }
    EXPECT_EQ(panel->qtWidget(), w) << "not made again";
    EXPECT_EQ(made("mainMenuItem"), 1);
    // The rows made at start-up, before the panel had a width, are as wide as it when shown.
    for (platform::MenuItem *row : {ctl->optionMenuItem(), ctl->quitMenuItem()})
      EXPECT_EQ(row->view()->qtWidget()->width(), w->width()) << row->title().toStdString();
  }
}

// The controller asks for the search field's keyboard before the panel is made: the field has it in
// the menu's window once the panel is made there.
TEST(AwaitedPanel, AFocusRequestMadeBeforeTheBuildReachesTheFieldInTheMenu) {
  Controller ctl;
  platform::TextField *field = ctl->searchTextField();
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(made("searchTextField"), 0) << "asking for the keyboard makes no widget";
  EXPECT_FALSE(field->hasKeyboardFocus());
  ASSERT_TRUE(waitFor([] { return made("searchTextField") == 1; }));
  QWidget *menuWindow = ctl->statusMenuForTesting()->window()->qtWidget();
  EXPECT_EQ(field->qtWidget()->window(), menuWindow);
  EXPECT_EQ(menuWindow->focusWidget(), field->qtWidget());
  EXPECT_TRUE(field->hasKeyboardFocus());
}

// A panel holding what cannot wait for its widgets is made at load, as before, and shows the same.
TEST(AwaitedPanel, APanelThatCannotWaitIsMadeAtLoadAndShowsTheSame) {
  QFile file(QStringLiteral(LUMITACK_BUNDLE_DIR "/MainMenu.ui"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray description = file.readAll();
  // A tag that would read otherwise from the made widget than from the text.
  const QByteArray zero = "<number>0</number>";
  description.replace(description.indexOf(zero, description.indexOf("name=\"tag\"")), zero.size(),
                      "<bool>false</bool>");
  Controller ctl(
      [&](testing_support::BundleCopy &bundle) { bundle.writeResource(QStringLiteral("MainMenu.ui"), description); });
  EXPECT_EQ(made("mainMenuItem"), 1);
  EXPECT_EQ(made("freeboxCodeTextEdit"), 0) << "the options window still waits";
  platform::View *panel = ctl->mainMenuItemForTesting();
  ctl->showMenu(nullptr);
  ASSERT_TRUE(waitFor([&] { return ctl->statusMenuForTesting()->isOpen() && panel->qtWidget()->isVisible(); }));
  EXPECT_EQ(panel->qtWidget()->size(), panel->qtWidget()->sizeHint());
  EXPECT_TRUE(ctl->searchTextField()->hasKeyboardFocus());
}

} // namespace
