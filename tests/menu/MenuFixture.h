#pragma once

#include "tests/support/TestSupport.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

namespace menu_testing {

// The controller with its status menu, driven by real keys and pointer events.
struct MenuFixture {
  testing_support::Controller ctl;

  platform::Menu &menu() { return *ctl->statusMenuForTesting(); }
  QWidget *menuWidget() { return menu().window()->qtWidget(); }
  void open() {
    ctl->showMenu(nullptr);
    testing_support::waitFor([this] { return menu().isOpen(); });
  }
  void key(Qt::Key k) { QTest::keyClick(menuWidget()->windowHandle(), k); }
  void type(const QString &text) {
    for (const QChar c : text)
      QTest::keyClick(menuWidget()->windowHandle(), c.toLatin1());
  }
  // Shows names as channel rows, as a search that found them would.
  void showNames(const QStringList &names) {
    *ctl->filteredChannels() = names;
    ctl->refreshMenu();
  }
  platform::MenuItem *row(size_t i) { return (*ctl->filteredChannelsMenuItems())[i].get(); }
  size_t rowCount() { return ctl->filteredChannelsMenuItems()->size(); }
  QWidget *widgetOf(platform::MenuItem *item) { return item->view()->qtWidget(); }
  int logged(const char *line) { return ctl.log.count(QString::fromUtf8(line)); }
};

} // namespace menu_testing
