#include "platform/desktop/Menu.h"
#include "platform/desktop/MenuWindowTitle.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/Widgets_p.h"
#include "platform/desktop/Window.h"
#include "platform/desktop/WindowActivation.h"
#include "platform/desktop/WindowPlacer.h"
#include "platform/foundation/Log.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include <malloc.h>

namespace platform {
namespace {

// How long after closing on a loss of focus a click on the status item is taken as part of that
// close: the host reports the click after the press took the focus.
constexpr qint64 kFocusCloseMs = 400;

// Where a click opens the menu; none when only the placer can find out.
std::optional<QRect> anchorFor(const TrayClick &click, const DesktopSession &session) {
  // The icon's rectangle, where the host tells it, lines the menu up with the icon whatever point
  // of it was clicked.
  if (click.icon.isValid())
    return click.icon;
  if (click.place == TrayClick::Place::Screen)
    return QRect(click.position, QSize(1, 1));
  // Only an X server knows where the pointer is: Xwayland knows only where it last was over one of
  // its own windows, not where the click on the compositor's panel was.
  if (!session.wayland)
    return QRect(QCursor::pos(), QSize(1, 1));
  return std::nullopt;
}

// The standard look of a row that has no view of its own.
class StandardRow final : public QLabel {
public:
  explicit StandardRow(MenuItem *item) : item_(item) {
    setContentsMargins(8, 2, 8, 2);
    refresh();
  }
  void refresh() {
    if (!item_)
      return;
    setText(item_->title());
    setEnabled(item_->isEnabled());
  }

protected:
  void mousePressEvent(QMouseEvent *event) override {
    event->accept();
    if (!item_ || !item_->isEnabled())
      return;
    QPointer<MenuItem> item = item_;
    Menu *menu = item->menu();
    if (Application *app = Application::shared())
      app->sendAction(item->action(), item->target(), item);
    if (menu)
      menu->cancelTracking();
  }

private:
  QPointer<MenuItem> item_;
};

} // namespace

MenuItem::MenuItem(const QString &title, const Selector &action, const QString &keyEquivalent)
    : title_(title), action_(action), keyEquivalent_(keyEquivalent) {}

MenuItem::~MenuItem() = default;

void MenuItem::setTitle(const QString &title) {
  if (title == title_)
    return;
  title_ = title;
  if (view_)
    view_->setNeedsDisplay();
  if (menu_)
    menu_->itemChanged(this);
}

void MenuItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (menu_)
    menu_->itemChanged(this);
}

void MenuItem::setView(std::shared_ptr<View> view) {
  if (view == view_)
    return;
  // Keep the old view alive until the menu has let go of its widget.
  std::shared_ptr<View> old = std::move(view_);
  view_ = std::move(view);
  QObject::disconnect(viewMade_);
  if (view_ && view_->awaitsWidget())
    viewMade_ = QObject::connect(view_.get(), &View::widgetMade, this, [this] {
      QObject::disconnect(viewMade_);
      // In its row at once, the window fitted to it.
      if (menu_ && menu_->window_)
        menu_->window_->rebuild();
    });
  if (menu_ && menu_->window_)
    menu_->window_->viewChanged();
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

Menu::Menu(const QString &title) : window_(std::make_unique<MenuWindow>(this)) {
  setObjectName(title);
  windowWrapper_ = Window::wrap(window_.get(), false);
}

Menu::~Menu() {
  window_->detachAll();
  windowWrapper_.reset();
  for (auto &item : items_)
    item->menu_ = nullptr;
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index) {
  if (!item)
    return;
  if (item->menu_)
    item->menu_->removeItem(item.get());
  index = std::clamp(index, 0, numberOfItems());
  item->menu_ = this;
  items_.insert(items_.begin() + index, std::move(item));
  window_->insertRow(index);
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), numberOfItems()); }

void Menu::removeItem(MenuItem *item) {
  const auto it = std::find_if(items_.begin(), items_.end(), [item](const auto &p) { return p.get() == item; });
  if (it == items_.end())
    return;
  // Hold the row until its widget has left the window.
  std::shared_ptr<MenuItem> keep = *it;
  const int index = int(it - items_.begin());
  items_.erase(it);
  keep->menu_ = nullptr;
  window_->removeRow(index, keep.get());
}

MenuItem *Menu::itemAtIndex(int index) const {
  if (index < 0 || index >= numberOfItems())
    return nullptr;
  return items_[size_t(index)].get();
}

int Menu::indexOfItem(const MenuItem *item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item)
      return int(i);
  return -1;
}

void Menu::itemChanged(MenuItem *item) {
  // Titles and enabled states only touch the standard rows; views redraw themselves.
  window_->refreshRow(item);
}

void Menu::makeRowWidgets() {
  for (const auto &item : items_)
    if (item->view() && item->view()->awaitsWidget())
      item->view()->qtWidget();
  // In the window already: a widget moved into it later would lose the focus given to it.
  if (!window_->isLaidOut())
    window_->rebuild();
}

void Menu::popUpFrom(const TrayClick &click) {
  if (open_)
    return;
  // The rows' widgets are there for the delegate to prepare, and for the window to lay out.
  makeRowWidgets();
  if (delegate_)
    delegate_->menuWillOpen(this);
  makeRowWidgets();
  open_ = true;
  closedByFocusLoss_.invalidate();
  window_->open(click);
  // Focus given before the window showed goes to the field that asked for it.
  if (QWidget *focus = window_->focusWidget())
    focus->setFocus(Qt::PopupFocusReason);
  Q_EMIT openChanged(true);
}

void Menu::popUpNear(const Rect &anchor) {
  TrayClick click;
  click.icon = anchor.toAlignedRect();
  popUpFrom(click);
}

bool Menu::isOpen() const { return open_; }

void Menu::cancelTracking() {
  if (!open_)
    return;
  hidingOnRequest_ = true;
  window_->hide();
  hidingOnRequest_ = false;
}

bool Menu::closedMomentsAgo() const {
  return closedByFocusLoss_.isValid() && closedByFocusLoss_.elapsed() < kFocusCloseMs;
}

void Menu::setDesktopSession(const DesktopSession &session, std::unique_ptr<WindowPlacer> placer) {
  window_->setDesktopSession(session, std::move(placer));
}

void Menu::focusLeftTheApp() {
  if (!open_)
    return;
  log("Menu closed: focus lost");
  closedByFocusLoss_.start();
  cancelTracking();
}

Window *Menu::window() const {
  // Asked for, the window shows its rows as they are.
  if (!window_->isLaidOut())
    window_->rebuild();
  return windowWrapper_.get();
}

Menu::ChangeBatch::ChangeBatch(Menu *menu) : menu_(menu) {
  if (menu_)
    menu_->window_->beginBatch();
}

Menu::ChangeBatch::~ChangeBatch() {
  if (menu_)
    menu_->window_->endBatch();
}

void Menu::windowDidHide() {
  if (!open_)
    return;
  // A pop-up hides itself on a press outside it; when that press was on the icon, the tray host
  // reports it as a click a moment later (Xfce's panel does), which must not open it again.
  if (!hidingOnRequest_)
    closedByFocusLoss_.start();
  open_ = false;
  Q_EMIT openChanged(false);
  if (delegate_)
    delegate_->menuDidClose(this);
}

bool isAppWindow(const QWindow *window) {
  // The menu, the windows the platform made (the options window), and what they opened (the search
  // field's own context menu).
  for (; window; window = window->transientParent()) {
    for (QWidget *top : QApplication::topLevelWidgets())
      if (top->windowHandle() == window && (menuWindowOf(top) || Window::forWidget(top)))
        return true;
  }
  return false;
}

MenuWindow *menuWindowOf(const QWidget *widget) {
  return widget ? dynamic_cast<MenuWindow *>(widget->window()) : nullptr;
}

MenuWindow::MenuWindow(Menu *menu) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), menu_(menu) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(1, 3, 1, 3);
  layout_->setSpacing(0);
  // The window takes its size itself (fit): the layout only arranges the rows inside it.
  layout_->setSizeConstraint(QLayout::SetNoConstraint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // How KWin's script and sway's IPC tell the menu from the app's other windows.
  setWindowTitle(QString::fromUtf8(MenuWindowTitle));
  if (qGuiApp)
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                     [this](QWindow *now) { focusWindowChanged(now); });
}

MenuWindow::~MenuWindow() { detachAll(); }

void MenuWindow::detachAll() {
  // Views belong to their rows, not to the window: hand their widgets back before it goes.
  for (auto &w : shown_) {
    if (w && View::forWidget(w)) {
      layout_->removeWidget(w);
      w->hide();
      w->setParent(nullptr);
    }
  }
  shown_.clear();
}

QWidget *MenuWindow::standardRow(MenuItem *item) {
  auto &row = standardRows_[item];
  if (!row) {
    if (item->isSeparatorItem()) {
      auto *line = new QFrame(this);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      row = line;
    } else {
      row = new StandardRow(item);
    }
  }
  if (auto *standard = dynamic_cast<StandardRow *>(row.data()))
    standard->refresh();
  return row;
}

void MenuWindow::refreshRow(const MenuItem *item) {
  const auto it = standardRows_.find(item);
  if (it != standardRows_.end())
    if (auto *standard = dynamic_cast<StandardRow *>(it->second.data()))
      standard->refresh();
}

void MenuWindow::rememberPointer() {
  restingPointer_ = QCursor::pos();
  hasRestingPointer_ = true;
}

bool MenuWindow::isRestingPointer(const QPointF &globalPos) const {
  // Whole pixels: the desktop may report fractional positions where the cursor is rounded.
  return hasRestingPointer_ && globalPos.toPoint() == restingPointer_.toPoint();
}

void MenuWindow::viewChanged() {
  if (laidOut_)
    rebuild();
}

void MenuWindow::rebuild() {
  laidOut_ = true;
  const bool wasRebuilding = rebuilding_;
  rebuilding_ = true;
  rememberPointer();
  std::vector<QPointer<QWidget>> wanted;
  for (int i = 0; i < menu_->numberOfItems(); ++i) {
    wanted.emplace_back(widgetFor(menu_->itemAtIndex(i)));
  }
  while (layout_->count() > 0)
    delete layout_->takeAt(0);
  for (auto &w : shown_) {
    if (w && std::find(wanted.begin(), wanted.end(), w) == wanted.end()) {
      w->hide();
      if (View::forWidget(w))
        w->setParent(nullptr);
    }
  }
  for (auto it = standardRows_.begin(); it != standardRows_.end();) {
    const bool used = it->second && std::find(wanted.begin(), wanted.end(), it->second) != wanted.end();
    if (!used) {
      // Later: the row may be the one whose click handler is running.
      if (it->second)
        it->second->deleteLater();
      it = standardRows_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto &w : wanted) {
    if (!w)
      continue;
    if (w->parentWidget() != this)
      w->setParent(this);
    layout_->addWidget(w);
    w->show();
  }
  shown_ = std::move(wanted);
  fit();
  rebuilding_ = wasRebuilding;
}

QWidget *MenuWindow::widgetFor(MenuItem *item) {
  // A view still waiting for its widget has none to show yet, and is not made for a layout.
  if (const std::shared_ptr<View> &view = item->view())
    return view->awaitsWidget() ? nullptr : view->qtWidget();
  return standardRow(item);
}

void MenuWindow::insertRow(int index) {
  if (!laidOut_)
    return;
  MenuItem *item = menu_->itemAtIndex(index);
  QWidget *w = item ? widgetFor(item) : nullptr;
  // Anything but one new row among the rows shown is laid out from scratch.
  if (!w || shown_.size() + 1 != size_t(menu_->numberOfItems()) ||
      std::find(shown_.begin(), shown_.end(), w) != shown_.end()) {
    rebuild();
    return;
  }
  const bool wasRebuilding = rebuilding_;
  rebuilding_ = true;
  // Asked once per batch: on X11 it is a round trip to the server.
  if (batches_ == 0)
    rememberPointer();
  // Showing a row would lay the window out at once, at its old size: that waits for the fit.
  layout_->setEnabled(false);
  if (w->parentWidget() != this)
    w->setParent(this);
  layout_->insertWidget(index, w);
  w->show();
  shown_.insert(shown_.begin() + index, w);
  rowsChanged();
  rebuilding_ = wasRebuilding;
}

void MenuWindow::removeRow(int index, const MenuItem *item) {
  if (!laidOut_)
    return;
  if (index < 0 || size_t(index) >= shown_.size() || shown_.size() != size_t(menu_->numberOfItems()) + 1) {
    rebuild();
    return;
  }
  const bool wasRebuilding = rebuilding_;
  rebuilding_ = true;
  if (batches_ == 0)
    rememberPointer();
  layout_->setEnabled(false);
  const QPointer<QWidget> w = shown_[size_t(index)];
  shown_.erase(shown_.begin() + index);
  if (w) {
    layout_->removeWidget(w);
    w->hide();
    // A view's widget leaves with its row: the view is in no window then.
    if (View::forWidget(w))
      w->setParent(nullptr);
  }
  const auto standard = standardRows_.find(item);
  if (standard != standardRows_.end()) {
    // Later: the row may be the one whose click handler is running.
    if (standard->second)
      standard->second->deleteLater();
    standardRows_.erase(standard);
  }
  rowsChanged();
  rebuilding_ = wasRebuilding;
}

void MenuWindow::rowsChanged() {
  if (batches_ > 0) {
    fitPending_ = true;
    return;
  }
  layout_->setEnabled(true);
  fit();
}

void MenuWindow::endBatch() {
  if (--batches_ > 0)
    return;
  layout_->setEnabled(true);
  if (!fitPending_)
    return;
  fitPending_ = false;
  const bool wasRebuilding = rebuilding_;
  rebuilding_ = true;
  rememberPointer();
  fit();
  rebuilding_ = wasRebuilding;
}

void MenuWindow::setDesktopSession(const DesktopSession &session, std::unique_ptr<WindowPlacer> placer) {
  session_ = session;
  placer_ = std::move(placer);
}

const DesktopSession &MenuWindow::desktopSession() {
  if (!session_) {
    session_ = DesktopSession::current();
    placer_ = makeWindowPlacer(*session_);
    log("Menu window: %@, placed by %@", session_->description(),
        placer_ ? placer_->name() : QStringLiteral("the app where it can"));
  }
  return *session_;
}

bool MenuWindow::isManaged() const { return session_ && session_->menuWindowMode == MenuWindowMode::Managed; }

void MenuWindow::open(const TrayClick &click) {
  const DesktopSession &session = desktopSession();
  const Qt::WindowFlags flags =
      isManaged() ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Popup | Qt::FramelessWindowHint;
  if (windowFlags() != flags)
    setWindowFlags(flags);
  anchor_ = anchorFor(click, session);
  activationToken_ = click.activationToken;
  side_.reset();
  placedSize_ = QSize();
  hadFocus_ = false;
  openWidth_ = 0;
  rebuild();
  openWidth_ = sizeHint().expandedTo(minimumSizeHint()).width();
  // Placed before it maps too: X11 window managers honour a position asked for before the map.
  fit();
  show();
  if (isManaged()) {
    platform::activateWindow(this, activationToken_);
    place();
  }
  activationToken_.clear();
}

void MenuWindow::fit() {
  QSize size = sizeHint().expandedTo(minimumSizeHint());
  if (openWidth_ > 0)
    size.setWidth(openWidth_);
  // A fixed size also tells a tiling compositor (sway) to float the window.
  if (minimumSize() != size || maximumSize() != size)
    setFixedSize(size);
  // The rows get their places now, also in a hidden window (the layout would wait for it to show).
  layout_->setGeometry(contentsRect());
  place();
}

void MenuWindow::place() {
  if (!menu_->isOpen())
    return;
  const QSize size = this->size();
  if (placer_ && isManaged()) {
    // The placer moves shown windows, again only when their size changed.
    if (!isVisible() || size == placedSize_)
      return;
    placedSize_ = size;
    QPointer<MenuWindow> self(this);
    const WindowPlacer::Target target = [self](const QPoint &from, const QSize &wanted) {
      if (!self)
        return from;
      return self->targetFor(self->anchor_ ? *self->anchor_ : QRect(from, QSize(1, 1)), wanted);
    };
    placer_->place(this, anchor_ ? anchor_->center() : QPoint(), anchor_.has_value(), target, activationToken_);
    return;
  }
  placedSize_ = size;
  // A Wayland client cannot place its window: the compositor does.
  if (!anchor_ || (session_ && session_->waylandClient))
    return;
  move(targetFor(*anchor_, size));
}

QPoint MenuWindow::targetFor(const QRect &anchor, const QSize &size) {
  std::vector<ScreenArea> screens;
  for (QScreen *screen : QGuiApplication::screens())
    screens.push_back({screen->geometry(), screen->availableGeometry()});
  const int index = screenForAnchor(screens, anchor);
  if (index < 0)
    return anchor.topLeft();
  // The side is chosen once: rows that come and go keep the edge next to the panel in place.
  if (!side_)
    side_ = chooseMenuSide(anchor, size, screens[size_t(index)]);
  return menuTopLeft(anchor, size, *side_);
}

void MenuWindow::focusWindowChanged(QWindow *now) {
  if (!isManaged() || !isVisible())
    return;
  if (now && now == windowHandle()) {
    hadFocus_ = true;
    return;
  }
  // Another window of the app (the options window the panel opens) leaves the menu open; and a menu
  // that never had the focus cannot tell a click outside from a refusal to focus it.
  if (isAppWindow(now) || !hadFocus_)
    return;
  // Qt may report no focus for a moment while it moves between two windows of ours.
  QPointer<MenuWindow> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->isVisible() && !isAppWindow(QGuiApplication::focusWindow()))
          self->menu_->focusLeftTheApp();
      },
      Qt::QueuedConnection);
}

bool MenuWindow::event(QEvent *event) {
  const bool handled = QWidget::event(event);
  // A row or the search field asked for another size (the field's clear button): the width stays.
  if (event->type() == QEvent::LayoutRequest && isVisible() && !rebuilding_)
    fit();
  return handled;
}

void MenuWindow::keyPressEvent(QKeyEvent *event) {
  // What a key the rows and the field leave does: Escape closes, in either kind of window.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    menu_->cancelTracking();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MenuWindow::showEvent(QShowEvent *event) {
  for (auto &w : shown_)
    if (auto *view = dynamic_cast<ViewWidget *>(w.data()))
      view->resetTracking();
  rememberPointer();
  QWidget::showEvent(event);
}

void MenuWindow::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  menu_->windowDidHide();
  // Hand the pages the keys' looks held back rather than keep them for the next opening, which may
  // be hours away. Later, from the event loop: Qt tells the window it is hidden before the keys in
  // it, which drop their looks only then; and the close goes to the controller undelayed.
  QMetaObject::invokeMethod(
      this, [] { malloc_trim(0); }, Qt::QueuedConnection);
}

} // namespace platform
