/*
 * Runs a menu with its Qt window and checks what shows on screen: when the delegate hears of
 * opening and closing, when row widgets are made, and how rows take their places while the menu is
 * open or in a batch. The usual path is to make rows whose views count their draws, add them, open
 * the menu, read positions and sizes back from the widgets, and close it. Row views are made 20 px
 * high, so the expected heights are found by counting rows. Each test has its own menu, and no
 * state passes from one to the next.
 */
#include "platform/desktop/Menu.h"
#include "platform/desktop/Window.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

using testing_support::waitFor;

// Notes whether the window was visible at the moment of each callback, which a check made after
// the call could not tell. The callbacks read the menu field and not their argument, so the field
// must be set before the menu opens.
struct MenuRecorder final : platform::MenuDelegate {
  QStringList events;
  platform::Menu *menu = nullptr;
  void menuWillOpen(platform::Menu *) override {
    events << QStringLiteral("willOpen visible=%1").arg(menu->window()->isVisible());
  }
  void menuDidClose(platform::Menu *) override {
    events << QStringLiteral("didClose visible=%1").arg(menu->window()->isVisible());
  }
};

// The height of 20 is what the tests count with: two rows more make the window 40 px higher.
class CountingView final : public platform::View {
public:
  CountingView() : platform::View(platform::Rect(0, 0, 120, 20)) {}
  void drawRect(const platform::Rect &) override { ++draws; }
  int draws = 0;
};

// Holds its own share of the item and of the view, so a test can still look at both after the row
// has left the menu.
struct Row {
  std::shared_ptr<platform::MenuItem> item;
  std::shared_ptr<CountingView> view;
};

Row makeRow(const QString &title) {
  Row r{std::make_shared<platform::MenuItem>(title), std::make_shared<CountingView>()};
  r.item->setView(r.view);
  return r;
}

// The rows' vertical order on screen, read from their widgets.
QStringList titlesOnScreen(platform::Menu &menu) {
  std::vector<std::pair<int, QString>> rows;
  for (int i = 0; i < menu.numberOfItems(); ++i) {
    platform::MenuItem *item = menu.itemAtIndex(i);
    // Items without a view, such as separators, are passed over, and so are hidden views: the list
    // has just the view rows that can be seen.
    if (item->view() && item->view()->qtWidget()->isVisible())
      rows.emplace_back(item->view()->qtWidget()->y(), item->title());
  }
  // Pairs compare by y first, so this is the order from top to bottom; the title decides only
  // between rows at the same y.
  std::sort(rows.begin(), rows.end());
  QStringList out;
  for (auto &r : rows)
    out << r.second;
  return out;
}

TEST(Menu, WillOpenComesBeforeItShowsAndDidCloseAfterItHides) {
  platform::Menu menu;
  MenuRecorder recorder;
  recorder.menu = &menu;
  menu.setDelegate(&recorder);
  Row a = makeRow(QStringLiteral("a"));
  menu.addItem(a.item);
  menu.popUpNear(platform::Rect(100, 100, 1, 1));
  EXPECT_TRUE(menu.isOpen());
  EXPECT_TRUE(menu.window()->isVisible());
  menu.cancelTracking();
  EXPECT_FALSE(menu.isOpen());
  // Both callbacks see a hidden window: the first comes before it is shown, the second after it is
  // hidden. A bool goes into the text as 0 or 1.
  EXPECT_EQ(recorder.events, QStringList({QStringLiteral("willOpen visible=0"), QStringLiteral("didClose visible=0")}));
  menu.cancelTracking();
  EXPECT_EQ(recorder.events.size(), 2) << "closing a closed menu sends nothing";
}

// Until something needs them, rows that come and go make no row widgets and measure no title (the
// start-up would wait for the font); the window opening, or asked for, lays them out as they are.
TEST(Menu, RowsAreLaidOutOnceTheWindowIsNeeded) {
  // Looks through all widgets of the application, not just the menu's children, so a label made
  // early without a parent is counted too. The titles must therefore be used by no other label,
  // and the labels of the first pass must be gone with their menu before the second pass counts.
  const auto labelled = [](const char *title) {
    int n = 0;
    for (QWidget *w : QApplication::allWidgets())
      if (auto *label = qobject_cast<QLabel *>(w))
        n += label->text() == QLatin1String(title);
    return n;
  };
  // The second case never shows the window: asking for it has to be enough for the rows to be laid
  // out.
  const struct {
    const char *what;
    std::function<void(platform::Menu &)> need;
  } cases[] = {
      {"the window opening", [](platform::Menu &m) { m.popUpNear(platform::Rect(100, 100, 1, 1)); }},
      {"the window asked for", [](platform::Menu &m) { m.window(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    platform::Menu menu;
    Row panel = makeRow(QStringLiteral("panel"));
    const auto gone = std::make_shared<platform::MenuItem>(QStringLiteral("Deux"));
    {
      const platform::Menu::ChangeBatch batch(&menu);
      menu.addItem(std::make_shared<platform::MenuItem>(QStringLiteral("Un")));
      menu.addItem(gone);
      menu.addItem(platform::MenuItem::separatorItem());
      menu.addItem(std::make_shared<platform::MenuItem>(QStringLiteral("Trois")));
    }
    // The batch leaves Un, Deux, a separator and Trois. Taking Deux out and giving Un a view
    // leaves the view, the separator and Trois, which is the order expected below. Both changes
    // come after the batch has ended, so they too must make no row widget.
    menu.removeItem(gone.get());
    menu.itemAtIndex(0)->setView(panel.view);
    EXPECT_EQ(labelled("Un") + labelled("Deux") + labelled("Trois"), 0) << "a row widget made";

    c.need(menu);

    QWidget *window = menu.window()->qtWidget();
    std::vector<std::pair<int, QString>> rows;
    for (QWidget *w : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
      // Visibility is asked relative to the window, because in the second case the window itself
      // is not shown and isVisible() would be false for every row.
      if (!w->isVisibleTo(window))
        continue;
      auto *label = qobject_cast<QLabel *>(w);
      // The panel's widget is known by its pointer and a standard row by its label; whatever else
      // is visible counts as a separator line.
      rows.emplace_back(w->y(), w == panel.view->qtWidget() ? QStringLiteral("view")
                                : label                     ? label->text()
                                                            : QStringLiteral("line"));
    }
    std::sort(rows.begin(), rows.end());
    QStringList order;
    for (const auto &[y, name] : rows)
      order << name;
    EXPECT_EQ(order, (QStringList{"view", "line", "Trois"}));
    EXPECT_EQ(labelled("Deux"), 0);
    EXPECT_EQ(window->size(), window->sizeHint().expandedTo(window->minimumSizeHint()));
    menu.cancelTracking();
  }
}

TEST(Menu, RowsEnterAndLeaveWhileOpenAndTheMenuTakesItsNewSize) {
  platform::Menu menu;
  Row top = makeRow(QStringLiteral("top")), bottom = makeRow(QStringLiteral("bottom"));
  menu.addItem(top.item);
  menu.addItem(bottom.item);
  menu.popUpNear(platform::Rect(100, 100, 1, 1));
  const int heightBefore = menu.window()->qtWidget()->height();
  Row x = makeRow(QStringLiteral("x")), y = makeRow(QStringLiteral("y"));
  // The indexes count the rows already there: x goes to 1 and y to 2, which pushes bottom from 1
  // to 3.
  menu.insertItem(x.item, 1);
  menu.insertItem(y.item, 2);
  EXPECT_EQ(menu.indexOfItem(x.item.get()), 1);
  EXPECT_EQ(menu.itemAtIndex(3), bottom.item.get());
  EXPECT_EQ(titlesOnScreen(menu), QStringList({"top", "x", "y", "bottom"}));
  // Two new rows of 20 px each, taken up at once: the event loop is not run between the inserts
  // and this check.
  EXPECT_EQ(menu.window()->qtWidget()->height(), heightBefore + 40);
  menu.removeItem(x.item.get());
  EXPECT_EQ(titlesOnScreen(menu), QStringList({"top", "y", "bottom"}));
  EXPECT_EQ(x.item->menu(), nullptr);
  // The row still owns the view, so the widget exists; leaving the menu has to hide it.
  EXPECT_FALSE(x.view->qtWidget()->isVisible());
  EXPECT_TRUE(menu.isOpen());
  menu.cancelTracking();
}

// Rows that come and go in a batch are laid out once: the window takes its new size at the end,
// with one resize, and shows the rows in the menu's order; standard rows and views alike.
TEST(Menu, RowsChangedInABatchTakeTheirPlacesWithOneResizeAtItsEnd) {
  platform::Menu menu;
  Row top = makeRow(QStringLiteral("top")), bottom = makeRow(QStringLiteral("bottom"));
  menu.addItem(top.item);
  menu.addItem(platform::MenuItem::separatorItem());
  menu.addItem(bottom.item);
  menu.popUpNear(platform::Rect(100, 100, 1, 1));
  QWidget *window = menu.window()->qtWidget();
  const int heightBefore = window->height();
  // Sees the window's events before the window does. Returning false lets them go on, so counting
  // does not stop the resize itself.
  struct ResizeCounter : QObject {
    int resizes = 0;
    bool eventFilter(QObject *, QEvent *event) override {
      resizes += event->type() == QEvent::Resize;
      return false;
    }
  } counter;
  window->installEventFilter(&counter);
  Row a = makeRow(QStringLiteral("a")), b = makeRow(QStringLiteral("b")), c = makeRow(QStringLiteral("c"));
  {
    // From top, separator, bottom the steps give: a, top, separator, bottom; then b at 2, before
    // the separator; then the separator, now at 3, goes; then c at the end; then a goes. Top, b,
    // bottom and c are left. Indexes follow the changes inside the batch although the window does
    // not.
    const platform::Menu::ChangeBatch batch(&menu);
    menu.insertItem(a.item, 0);
    menu.insertItem(b.item, 2);
    menu.removeItem(menu.itemAtIndex(3)); // the separator
    menu.addItem(c.item);
    menu.removeItem(a.item.get());
    EXPECT_EQ(window->height(), heightBefore) << "nothing moves before the batch ends";
  }
  // Read right after the scope closes, with no wait: the batch's destructor has to do the layout
  // itself.
  EXPECT_EQ(counter.resizes, 1);
  EXPECT_EQ(titlesOnScreen(menu), QStringList({"top", "b", "bottom", "c"}));
  // Four rows make 80 and the rest of the window 6, so 86 in all; a separator still taking room
  // would show here.
  EXPECT_EQ(window->height(), 20 * 4 + 6);
  EXPECT_FALSE(a.view->qtWidget()->isVisible());
  EXPECT_EQ(a.view->window(), nullptr) << "a row that left is in no window";
  menu.cancelTracking();
}

TEST(Menu, ATitleChangeDrawsTheRowViewAgain) {
  platform::Menu menu;
  Row a = makeRow(QStringLiteral("a"));
  menu.addItem(a.item);
  menu.popUpNear(platform::Rect(100, 100, 1, 1));
  ASSERT_TRUE(waitFor([&] { return a.view->draws > 0; }));
  // The condition is never true, so this waits out its whole limit. Draws still due from the
  // opening happen now and are counted in before; otherwise one of them could pass for the draw
  // the new title causes.
  waitFor([] { return false; }, 50);
  const int before = a.view->draws;
  a.item->setTitle(QStringLiteral("b"));
  EXPECT_TRUE(waitFor([&] { return a.view->draws > before; }));
  menu.cancelTracking();
}

TEST(Menu, AViewCanLeaveARowAndComeBack) {
  platform::Menu menu;
  Row a = makeRow(QStringLiteral("a"));
  menu.addItem(a.item);
  menu.popUpNear(platform::Rect(100, 100, 1, 1));
  // The view leaves while the menu is open and returns while it is closed, so both ways of
  // changing a row are gone through. The Row keeps the view alive in between.
  a.item->setView(nullptr);
  menu.cancelTracking();
  EXPECT_NE(a.view->qtWidget(), nullptr) << "the view outlives its time in the row";
  a.item->setView(a.view);
  menu.popUpNear(platform::Rect(100, 100, 1, 1));
  EXPECT_TRUE(a.view->qtWidget()->isVisible());
  EXPECT_EQ(a.view->window(), menu.window());
  menu.cancelTracking();
}

TEST(Menu, AViewOutsideAnyMenuIsInNoWindow) {
  CountingView view;
  EXPECT_EQ(view.window(), nullptr);
}

} // namespace
