// Stand-ins for the StatusItem API that the tray branch implements (clickFromHost,
// setShownElsewhere, closeMenu, menuShownChanged), so that the GNOME Shell extension's side works
// before it lands; the tray branch's versions replace this file.
#include "platform/desktop/Menu.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/Window.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QWidget>

namespace platform {

void StatusItem::clickFromHost(const TrayClick &click) {
  hostClick_ = click;
  performClick();
}

void StatusItem::setShownElsewhere(bool elsewhere) {
  if (elsewhere == shownElsewhere_)
    return;
  shownElsewhere_ = elsewhere;
  if (elsewhere)
    tray_->hide();
  else
    showWhenTrayExists();
}

void StatusItem::closeMenu() {
  if (shownMenu_ && shownMenu_->isOpen())
    shownMenu_->cancelTracking();
}

void StatusItem::noteMenuShown(Menu *menu) {
  if (menu == shownMenu_)
    return;
  if (shownMenu_ && shownMenu_->window() && shownMenu_->window()->qtWidget())
    shownMenu_->window()->qtWidget()->removeEventFilter(this);
  shownMenu_ = menu;
  if (menu && menu->window() && menu->window()->qtWidget())
    menu->window()->qtWidget()->installEventFilter(this);
}

bool StatusItem::eventFilter(QObject *watched, QEvent *event) {
  if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && shownMenu_ && shownMenu_->window() &&
      watched == shownMenu_->window()->qtWidget()) {
    const bool shown = event->type() == QEvent::Show;
    if (shown != menuShown_) {
      menuShown_ = shown;
      emit menuShownChanged(shown);
    }
  }
  return QObject::eventFilter(watched, event);
}

} // namespace platform
