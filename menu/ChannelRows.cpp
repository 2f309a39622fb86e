/*
 * Keeps the status menu's channel rows in step with the filtered names, and lets mouse and
 * keyboard share one selection number. With n channel rows on show, 0 to n - 1 are channels, n is
 * the options row and n + 1 the quit row; NotFound stands for none. A change of names or selection
 * shows only once refreshMenu has run. Rows taken out of the menu wait in a spare list and are
 * used again before new ones are made.
 */
#include "core/AppDelegate.h"
#include "menu/RowViews.h"
#include "platform/foundation/Log.h"

#include <cmath>

using platform::log;

namespace {
const QString kSelectChannel = QStringLiteral("selectChannel");
}

// Whole numbers only, as rows are compared with this width exactly: a panel 240.7 wide gives 240.
// Without a panel it is 0, and rows made then must be replaced later.
double AppDelegate::rowViewWidth() const { return mainMenuItem_ ? std::trunc(mainMenuItem_->bounds().width()) : 0.0; }

void AppDelegate::refreshMenu() {
  // Rows that come and go are laid out once, at the end.
  const platform::Menu::ChangeBatch batch(statusMenu_.get());
  MenuItemList &rows = *filteredChannelsMenuItems_;
  size_t walked = 0;
  for (const QString &name : std::as_const(*filteredChannels_)) {
    // Position j is both the name's place in the list and its row's place in rows, so existing
    // rows are retitled where they stand.
    const size_t j = walked;
    if (j < rows.size()) {
      rows[j]->setTitle(name);
    } else {
      std::shared_ptr<platform::MenuItem> row = spareChannelRow(name);
      if (!row)
        row = createChannelMenuItem(name, kSelectChannel, QString());
      // Item 0 of the menu is the panel, so the channel at j = 2 goes in at index 3.
      if (statusMenu_)
        statusMenu_->insertItem(row, int(j + 1));
      row->setTarget(this);
      rows.push_back(row);
    }
    ++walked;
    if (qint64(j) + 1 == nbMaxFilteredItems_)
      break;
  }
  if (qint64(walked) < nbMaxFilteredItems_ && rows.size() > walked) {
    const size_t surplus = rows.size() - walked;
    for (size_t i = 0; i < surplus; ++i) {
      // This copy keeps the row alive after the menu and the list let go of it. The index stays at
      // walked because each erase moves the next row there: with 5 rows and 2 names, index 2 is
      // removed three times.
      const std::shared_ptr<platform::MenuItem> row = rows[walked];
      if (statusMenu_)
        statusMenu_->removeItem(row.get());
      rows.erase(rows.begin() + std::ptrdiff_t(walked));
      spareChannelRows_.push_back(row);
    }
  }
  // Every row shows the selection of the moment; only those whose look changed draw again.
  const auto redraw = [](platform::MenuItem *row) {
    if (auto *view = row ? dynamic_cast<MenuRowView *>(row->view().get()) : nullptr)
      view->redrawIfChanged();
  };
  for (const auto &row : rows)
    redraw(row.get());
  redraw(optionMenuItem_);
  redraw(quitMenuItem_);
}

std::shared_ptr<platform::MenuItem> AppDelegate::createChannelMenuItem(const QString &title,
                                                                       const platform::Selector &action,
                                                                       const QString &keyEquivalent) {
  auto item = std::make_shared<platform::MenuItem>(title, action, keyEquivalent);
  auto view = std::make_shared<ChannelMenuItem>(platform::Rect(0, 0, rowViewWidth(), 20));
  item->setView(view);
  // The row owns its view while the view only watches the row, so the two do not keep each other
  // alive.
  view->setMenuItem(item.get());
  // spareChannelRow takes back only rows that are still disabled.
  item->setEnabled(false);
  return item;
}

std::shared_ptr<platform::MenuItem> AppDelegate::spareChannelRow(const QString &title) {
  // A row comes back as createChannelMenuItem makes one; one of another width is let go.
  // In the order they left: rows that went together come back in their order.
  while (!spareChannelRows_.empty()) {
    // Moved out of the list so that the list's own reference is gone: a use count of 1 below then
    // means nobody else holds the row. A row that fails the test is dropped at the end of this
    // turn.
    std::shared_ptr<platform::MenuItem> row = std::move(spareChannelRows_.front());
    spareChannelRows_.erase(spareChannelRows_.begin());
    const platform::View *view = row->view().get();
    if (row.use_count() == 1 && !row->menu() && view && view->frame().width() == rowViewWidth() &&
        row->action() == kSelectChannel && !row->isEnabled()) {
      row->setTitle(title);
      return row;
    }
  }
  return nullptr;
}

// Names and rows are emptied together. The selection number is left as it was and now counts from
// an empty list, where 0 is the options row and 1 the quit row.
void AppDelegate::clearFilteredItems() {
  const platform::Menu::ChangeBatch batch(statusMenu_.get());
  for (const auto &row : *filteredChannelsMenuItems_) {
    if (statusMenu_)
      statusMenu_->removeItem(row.get());
    spareChannelRows_.push_back(row);
  }
  filteredChannelsMenuItems_->clear();
  filteredChannels_->clear();
}

namespace {

// With 3 channel rows, options is 3 and quit is 4, so both numbers shift whenever the row count
// changes. The null tests keep a null row from matching a fixed row that was not made.
std::uint64_t indexOfRow(const platform::MenuItem *row, const platform::MenuItem *options,
                         const platform::MenuItem *quit, const MenuItemList &rows) {
  const std::uint64_t n = rows.size();
  if (row && row == options)
    return n;
  if (row && row == quit)
    return n + 1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].get() == row)
      return i;
  return AppDelegate::NotFound;
}

} // namespace

// Stores the number only; callers run refreshMenu afterwards to show it.
void AppDelegate::setSelectedMenuItem(platform::MenuItem *row) {
  selectedMenuItemIndex_ = indexOfRow(row, optionMenuItem_, quitMenuItem_, *filteredChannelsMenuItems_);
}

bool AppDelegate::isHighlighted(platform::MenuItem *row) {
  // A null row has the index NotFound, which would equal the selection when nothing is selected.
  if (!row)
    return false;
  return selectedMenuItemIndex_ == indexOfRow(row, optionMenuItem_, quitMenuItem_, *filteredChannelsMenuItems_);
}

bool AppDelegate::controlTextViewDoCommandBySelector(platform::Control *control, QObject *textView,
                                                     const platform::Selector &command) {
  // Only the search field steers the menu; a key in a field of the options window must never
  // tune, send or quit.
  if (!control || control != searchTextField_.data())
    return optionsFieldDoCommandBySelector(control, textView, command);
  platform::Application *app = platform::Application::shared();
  const platform::Event *event = app ? app->currentEvent() : nullptr;
  // A key without characters is no command of ours: the field handles it.
  if (!event || event->characters().isEmpty())
    return false;
  const char16_t key = event->characters().at(0).unicode();
  const std::uint64_t n = filteredChannelsMenuItems_ ? filteredChannelsMenuItems_->size() : 0;
  switch (key) {
  case platform::CarriageReturnCharacter:
    log("Enter key");
    // Whatever is neither options nor quit goes to tuneSelectedChannel, even when no row is
    // selected.
    if (isHighlighted(optionMenuItem_))
      showOptionsWindow();
    else if (isHighlighted(quitMenuItem_))
      quitApp();
    else
      tuneSelectedChannel();
    return true;
  case platform::DownArrowFunctionKey:
    log("Arrow down key");
    // The quit row is the last stop: with 3 channels, Down stays at 4. The key still counts as
    // handled at either end, so the field does not act on it.
    if (selectedMenuItemIndex_ >= n + 1)
      return true;
    ++selectedMenuItemIndex_;
    refreshMenu();
    return true;
  case platform::UpArrowFunctionKey:
    log("Arrow up key");
    if (selectedMenuItemIndex_ == 0)
      return true;
    --selectedMenuItemIndex_;
    refreshMenu();
    return true;
  default:
    return false;
  }
}

// May run again after the panel's width changes; the new views then take the place of the old
// ones.
void AppDelegate::createFixedRowViews() {
  const platform::Rect frame(0, 0, rowViewWidth(), 20);
  if (optionMenuItem_) {
    auto view = std::make_shared<OptionsMenuItemView>(frame);
    optionMenuItem_->setView(view);
    view->setMenuItem(optionMenuItem_);
  }
  if (quitMenuItem_) {
    auto view = std::make_shared<QuitMenuItemView>(frame);
    quitMenuItem_->setView(view);
    view->setMenuItem(quitMenuItem_);
  }
}
