/*
 * Creates the status icon and runs the opening and closing of its menu. If the app is active,
 * showMenu pops the menu up at once; otherwise it sets a flag and asks for activation, and
 * applicationDidBecomeActive pops it up. Opening clears the last search and puts the panel into
 * item 0; closing takes the panel out and clears the flag.
 */
#include "core/AppDelegate.h"
#include "platform/foundation/Log.h"

using platform::log;

namespace {

platform::Application *app() { return platform::Application::shared(); }
bool appIsActive() { return app() && app()->isActive(); }

} // namespace

void AppDelegate::createStatusItem() {
  statusItem_ = platform::StatusBar::systemStatusBar().statusItemWithLength(platform::VariableStatusItemLength);
  statusItem_->setMenu(statusMenu_.get());
  const QString iconPath =
      app() ? app()->mainBundle().pathForResource(QStringLiteral("StatusIcon"), QStringLiteral("png")) : QString();
  statusItem_->setImage(platform::Image(iconPath));
  statusItem_->setHighlightMode(true);
  // The icon is left without a menu of its own: its action is showMenu, which decides when to pop
  // the menu up.
  statusItem_->setMenu(nullptr);
  statusItem_->setAction(QStringLiteral("showMenu"));
  statusItem_->addMenuEntry(tr("Open the remote"), QStringLiteral("showMenu"));
  statusItem_->addMenuSeparator();
  statusItem_->addMenuEntry(tr("Options…"), QStringLiteral("buttonOptions"));
  statusItem_->addMenuEntry(tr("Quit Lumitack Remote"), QStringLiteral("quitApp"));
  // The desktop says when the options window should tell how to get a one-click icon.
  QObject::connect(statusItem_.get(), &platform::StatusItem::needsShellExtensionChanged, this,
                   [this] { showShellExtensionHint(); });
  showShellExtensionHint();
}

void AppDelegate::resetMenuOnActivationFlag() { showMenuOnActivation_ = false; }

void AppDelegate::becomeStatusMenuDelegate() {
  if (statusMenu_)
    statusMenu_->setDelegate(this);
}

void AppDelegate::putPanelIntoMenu() {
  if (platform::MenuItem *panelRow = statusMenu_ ? statusMenu_->itemAtIndex(0) : nullptr)
    panelRow->setView(mainMenuItem_);
}

void AppDelegate::showMenu(QObject *) {
  log("showMenu");
  if (appIsActive()) {
    if (statusItem_)
      statusItem_->popUpStatusItemMenu(statusMenu_.get());
    return;
  }
  // Set before activation is asked for, since applicationDidBecomeActive opens nothing if it runs
  // while the flag is unset.
  showMenuOnActivation_ = true;
  if (app())
    app()->activateIgnoringOtherApps(true);
}

void AppDelegate::applicationDidBecomeActive(const platform::Notification &) {
  log("applicationDidBecomeActive");
  // The flag stays set while the menu is up. menuDidClose clears it, so a later activation for
  // another reason does not open the menu.
  if (showMenuOnActivation_ && statusItem_)
    statusItem_->popUpStatusItemMenu(statusMenu_.get());
}

void AppDelegate::menuWillOpen(platform::Menu *) {
  log("menuWillOpen (active? %d)", appIsActive() ? 1 : 0);
  clearFilteredItems();
  if (searchTextField_)
    if (platform::Window *window = searchTextField_->window())
      window->makeFirstResponder(window);
  putPanelIntoMenu();
  // The panel's widgets, and so its width, come after start-up: rows made before it take it now
  // (the menu has made its rows' widgets, the panel's among them, before it says it will open).
  const auto offWidth = [this](platform::MenuItem *row) {
    // A row without a view counts as fitting. A view made 0 wide before the panel had its width is
    // off once the panel is 240 wide, and then both fixed rows get new views.
    return row && row->view() && row->view()->frame().width() != rowViewWidth();
  };
  if (offWidth(optionMenuItem_) || offWidth(quitMenuItem_))
    createFixedRowViews();
  if (searchTextField_) {
    searchTextField_->setDelegate(this);
    searchTextField_->becomeFirstResponder();
  }
  // Must come before orderOut, after which the window no longer counts as visible and the choice
  // would be left unfinished.
  if (optionsWindow_ && optionsWindow_->isVisible())
    finishPlayerChoice();
  if (optionsWindow_)
    optionsWindow_->orderOut(this);
  if (searchTextField_)
    searchTextField_->setStringValue(QString());
}

void AppDelegate::menuDidClose(platform::Menu *) {
  log("menuDidClose (active? %d)", appIsActive() ? 1 : 0);
  // Only the menu item lets go of the panel; mainMenuItem_ still refers to it for putPanelIntoMenu
  // at the next opening.
  if (platform::MenuItem *panelRow = statusMenu_ ? statusMenu_->itemAtIndex(0) : nullptr)
    panelRow->setView(nullptr);
  showMenuOnActivation_ = false;
}

void AppDelegate::searchFieldDidChange() { updateMenu(); }
