#include "platform/StatusItem.h"

#include "platform/Application.h"
#include "platform/Menu.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace platform {
namespace {

QIcon iconFor(const Image &image) {
  if (image.isValid())
    return QIcon(image.path());
  // A tray refuses an item without an icon; an empty picture keeps it clickable.
  QPixmap blank(22, 22);
  blank.fill(Qt::transparent);
  return QIcon(blank);
}

// The tray's geometry is 0,0 22x22 until the icon has really docked.
bool isKnownPlace(const QRect &r) { return r.isValid() && !r.isEmpty() && r.topLeft() != QPoint(0, 0); }

} // namespace

StatusBar &StatusBar::systemStatusBar() {
  static StatusBar bar; // stateless: the tray itself belongs to the desktop
  return bar;
}

std::unique_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
  return std::unique_ptr<StatusItem>(new StatusItem(length));
}

StatusItem::StatusItem(double length) : length_(length), tray_(std::make_unique<QSystemTrayIcon>()) {
  tray_->setIcon(iconFor(image_));
  tray_->setToolTip(QStringLiteral("Lumitack Remote"));
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Panels differ in which button sends what; any press is a click, position unknown.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
        reason == QSystemTrayIcon::MiddleClick)
      performClick();
  });
  showWhenTrayExists();
}

StatusItem::~StatusItem() = default;

void StatusItem::showWhenTrayExists() { tray_->show(); }

bool StatusItem::isShownInTray() const { return tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItem::setImage(const Image &image) {
  image_ = image;
  tray_->setIcon(iconFor(image_));
}

void StatusItem::popUpStatusItemMenu(Menu *menu) {
  if (!menu)
    return;
  const QRect place = tray_->geometry();
  const Rect anchor = isKnownPlace(place) ? Rect(place) : Rect(QCursor::pos(), Size(1, 1));
  menu->popUpNear(anchor);
}

void StatusItem::performClick() {
  if (menu_) {
    popUpStatusItemMenu(menu_);
    return;
  }
  if (Application *app = Application::shared())
    app->sendAction(action_, nullptr, this);
}

} // namespace platform
