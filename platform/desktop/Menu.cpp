#include "platform/desktop/Menu.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/Widgets_p.h"
#include "platform/desktop/Window.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {
namespace {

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
  if (menu_ && menu_->window_)
    menu_->window_->rebuild();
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
  window_->rebuild();
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), numberOfItems()); }

void Menu::removeItem(MenuItem *item) {
  const auto it = std::find_if(items_.begin(), items_.end(), [item](const auto &p) { return p.get() == item; });
  if (it == items_.end())
    return;
  // Hold the row until its widget has left the window.
  std::shared_ptr<MenuItem> keep = *it;
  items_.erase(it);
  keep->menu_ = nullptr;
  window_->rebuild();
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

void Menu::popUpNear(const Rect &anchor) {
  if (open_)
    return;
  if (delegate_)
    delegate_->menuWillOpen(this);
  open_ = true;
  window_->setAnchor(anchor);
  window_->rebuild();
  window_->show();
  window_->place();
  // Focus given before the window showed goes to the field that asked for it.
  if (QWidget *focus = window_->focusWidget())
    focus->setFocus(Qt::PopupFocusReason);
  Q_EMIT openChanged(true);
}

bool Menu::isOpen() const { return open_; }

void Menu::cancelTracking() {
  if (open_)
    window_->hide();
}

Window *Menu::window() const { return windowWrapper_.get(); }

void Menu::windowDidHide() {
  if (!open_)
    return;
  open_ = false;
  Q_EMIT openChanged(false);
  if (delegate_)
    delegate_->menuDidClose(this);
}

MenuWindow *menuWindowOf(const QWidget *widget) {
  return widget ? dynamic_cast<MenuWindow *>(widget->window()) : nullptr;
}

MenuWindow::MenuWindow(Menu *menu) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), menu_(menu) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(1, 3, 1, 3);
  layout_->setSpacing(0);
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  setAttribute(Qt::WA_DeleteOnClose, false);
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

void MenuWindow::rebuild() {
  const bool wasRebuilding = rebuilding_;
  rebuilding_ = true;
  rememberPointer();
  std::vector<QPointer<QWidget>> wanted;
  for (int i = 0; i < menu_->numberOfItems(); ++i) {
    MenuItem *item = menu_->itemAtIndex(i);
    wanted.emplace_back(item->view() ? item->view()->qtWidget() : standardRow(item));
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
  layout_->activate();
  if (isVisible()) {
    adjustSize();
    place();
  }
  rebuilding_ = wasRebuilding;
}

void MenuWindow::place() {
  const QSize size = sizeHint().expandedTo(minimumSizeHint());
  QScreen *screen = QGuiApplication::screenAt(anchor_.center().toPoint());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
  if (!placed_) {
    // Open away from the screen edge the icon sits on; keep that side put while rows change.
    above_ = anchor_.center().y() > area.center().y();
    placed_ = true;
  }
  int x = int(anchor_.left());
  int y = above_ ? int(anchor_.top()) - size.height() : int(anchor_.bottom());
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
  y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height() + 1));
  setGeometry(QRect(QPoint(x, y), size));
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
}

} // namespace platform
