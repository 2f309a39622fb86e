#include "platform/desktop/StatusItem.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/TrayClick.h"
#include "platform/foundation/Log.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <functional>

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

// Waits for an X tray to start, then calls back once and goes away. A tray announces itself with a
// MANAGER client message to the root window; client messages are rare, so looking again on each one
// costs nothing, and the idle app wakes for nothing else (no timer).
class TrayWaiter final : public QObject, public QAbstractNativeEventFilter {
public:
  TrayWaiter(QObject *parent, std::function<void()> onTray) : QObject(parent), onTray_(std::move(onTray)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
    if (eventType != "xcb_generic_event_t" || checkQueued_)
      return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      // Qt reads the new tray owner after the filters have run: look once this event is done.
      checkQueued_ = true;
      QMetaObject::invokeMethod(this, &TrayWaiter::check, Qt::QueuedConnection);
    }
    return false;
  }

private:
  void check() {
    checkQueued_ = false;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
      return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    onTray_();
    deleteLater();
  }

  std::function<void()> onTray_;
  bool checkQueued_ = false;
};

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

void StatusItem::showWhenTrayExists() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->show();
    return;
  }
  // Only Qt's X11 tray can be found after start: elsewhere Qt decides once, when the app starts.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    log("No system tray (platform %@): the icon cannot be shown", QGuiApplication::platformName());
    tray_->show();
    return;
  }
  // An icon shown before any tray exists does not always dock later: show it once a tray is there.
  log("No system tray: the icon will show as soon as the desktop starts one");
  new TrayWaiter(this, [this] {
    log("System tray found: showing the icon");
    tray_->show();
  });
}

bool StatusItem::isShownInTray() const { return tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItem::setImage(const Image &image) {
  image_ = image;
  tray_->setIcon(iconFor(image_));
}

void StatusItem::popUpStatusItemMenu(Menu *menu) {
  if (!menu)
    return;
  // A click on the icon closes the open menu, also when its press took the focus and closed it first.
  if (menu->isOpen()) {
    menu->cancelTracking();
    return;
  }
  if (menu->closedMomentsAgo())
    return;
  // Qt's tray item tells neither the click's place nor its activation token.
  TrayClick click;
  const QRect place = tray_->geometry();
  click.host = isKnownPlace(place) ? QStringLiteral("xembed") : QStringLiteral("sni");
  if (isKnownPlace(place))
    click.icon = place;
  menu->popUpFrom(click);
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
