#include "platform/desktop/StatusItem.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/DBusMenuExporter.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/TrayCaller.h"
#include "platform/desktop/TrayHostWatcher.h"
#include "platform/foundation/Log.h"

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <utility>

namespace platform {
namespace {

// A click that comes this soon after the menu closed on losing the focus is that same click.
// One scroll call sends no more keys than this: the box takes one key at a time.
constexpr long long maxScrollKeys = 10;

QIcon blankIcon() {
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
  ~TrayWaiter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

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

std::atomic<int> connectionCount{0};

} // namespace

// Everything on the bus: the item, its menu, the watcher, and who called (cached per connection:
// a unique name is never given to another process).
struct StatusItem::DBusSide {
  QDBusConnection bus{QString()};
  QString connectionName; // ours to close, "" for the shared session bus
  StatusNotifierItem item;
  DBusMenuExporter menu;
  std::unique_ptr<TrayHostWatcher> watcher;
  ProcessNameOfSender processName;
  std::map<QString, QString> callers;
  std::optional<SniIconPixmapList> pixmaps[2]; // plain, highlighted: made when the item first shows them

  ~DBusSide() {
    watcher.reset();
    item.releaseServiceName();
    bus.unregisterObject(QString::fromLatin1(StatusNotifierItem::ObjectPath));
    bus.unregisterObject(QString::fromLatin1(DBusMenuExporter::ObjectPath));
    if (!connectionName.isEmpty())
      QDBusConnection::disconnectFromBus(connectionName);
  }

  TrayCaller caller(const QString &sender, int x, int y) {
    auto it = callers.find(sender);
    if (it == callers.end()) {
      if (callers.size() > 32)
        callers.clear();
      it = callers.emplace(sender, processName ? processName(sender) : QString()).first;
    }
    return trayCallerFor(it->second, x, y);
  }
};

StatusBar &StatusBar::systemStatusBar() {
  static StatusBar bar; // holds only the bus to use: the tray itself belongs to the desktop
  return bar;
}

std::unique_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
  return std::unique_ptr<StatusItem>(new StatusItem(length, busAddress_));
}

StatusItem::StatusItem(double length, const QString &busAddress) : length_(length), dbus_(new DBusSide) {
  // Activate, SecondaryActivate and ContextMenu are all clicks. ContextMenu comes only from hosts
  // that draw no menu of their own; ours has Options and Quit rows already, and it is placed like
  // any click, where a QMenu of its own would have no parent window to open from on Wayland.
  QObject::connect(&dbus_->item, &StatusNotifierItem::clickRequested, this,
                   [this](const QString &method, int x, int y, const QString &sender) {
                     const TrayCaller caller = dbus_->caller(sender, x, y);
                     log("Tray: %@(%d, %d) from %@", method, x, y, caller.host);
                     TrayClick click;
                     click.place = caller.place;
                     click.position = QPoint(x, y);
                     click.host = caller.host;
                     routeClick(click);
                   });
  QObject::connect(&dbus_->item, &StatusNotifierItem::scrollRequested, this, &StatusItem::scroll);
  QObject::connect(&dbus_->item, &StatusNotifierItem::activationTokenProvided, this,
                   [this](const QString &token) { activationToken_ = token; });
  QObject::connect(&dbus_->menu, &DBusMenuExporter::entryChosen, this, &StatusItem::entryChosen);
  dbus_->item.setMenuPath(QDBusObjectPath(QString::fromLatin1(DBusMenuExporter::ObjectPath)));
  dbus_->item.setIconThemePath(icons_.themePath());
  if (!icons_.themePath().isEmpty())
    dbus_->menu.setIconThemePath({icons_.themePath()});
  refreshIcons();
  // First: with the GNOME Shell extension enabled the tray icon never shows.
  attachGnomeShellExtension(busAddress);
  startOnBus(busAddress);
}

StatusItem::~StatusItem() {
  if (shownMenu_)
    QObject::disconnect(shownMenuConnection_);
  delete trayWaiter_.data();
  tray_.reset();
  dbus_.reset();
}

void StatusItem::startOnBus(const QString &busAddress) {
  if (busAddress.isEmpty()) {
    dbus_->bus = QDBusConnection::sessionBus();
  } else {
    dbus_->connectionName = QStringLiteral("lumitack-tray-%1").arg(connectionCount.fetch_add(1));
    dbus_->bus = QDBusConnection::connectToBus(busAddress, dbus_->connectionName);
  }
  if (!dbus_->bus.isConnected()) {
    log("Tray: no D-Bus session bus (%@), using the XEmbed tray", dbus_->bus.lastError().message().left(200));
    useXEmbed();
    return;
  }
  if (!dbus_->item.exportOn(dbus_->bus) || !dbus_->menu.exportOn(dbus_->bus)) {
    log("Tray: the session bus refused the tray objects, using the XEmbed tray");
    useXEmbed();
    return;
  }
  dbus_->processName = processNameOnBus(dbus_->bus);
  dbus_->watcher = std::make_unique<TrayHostWatcher>(dbus_->bus, nullptr);
  TrayHostWatcher *watcher = dbus_->watcher.get();
  QObject::connect(watcher, &TrayHostWatcher::watcherAppeared, this, &StatusItem::watcherAppeared);
  QObject::connect(watcher, &TrayHostWatcher::watcherGone, this, &StatusItem::watcherGone);
  QObject::connect(watcher, &TrayHostWatcher::registered, this, [this, watcher] {
    if (backend_ != Backend::StatusNotifierItem)
      return;
    registered_ = true;
    dbus_->item.repeatIdAndMenu();
    log("Tray: StatusNotifierItem registered with %@", watcher->describeOwner());
  });
  QObject::connect(
      watcher, &TrayHostWatcher::refused, this, [this, watcher](const QString &owner, const QString &error) {
        if (backend_ != Backend::StatusNotifierItem)
          return;
        refusedBy_ = owner;
        log("Tray: %@ refused the StatusNotifierItem (%@), using the XEmbed tray", watcher->describeOwner(), error);
        useXEmbed();
      });
  if (shownElsewhere_)
    return;
  if (watcher->owner().isEmpty()) {
    log("Tray: no StatusNotifierWatcher, using the XEmbed tray");
    useXEmbed();
  } else {
    useStatusNotifierItem();
  }
}

void StatusItem::setBackend(Backend backend) {
  if (backend == backend_)
    return;
  backend_ = backend;
  Q_EMIT backendChanged(backend_);
}

void StatusItem::useStatusNotifierItem() {
  hideXEmbed();
  registered_ = false;
  setBackend(Backend::StatusNotifierItem);
  giveItemItsIcon();
  dbus_->item.setStatus(QStringLiteral("Active"));
  if (!dbus_->item.claimServiceName()) {
    log("Tray: cannot own %@ on the session bus, using the XEmbed tray", dbus_->item.serviceName());
    useXEmbed();
    return;
  }
  dbus_->watcher->registerItem(dbus_->item.serviceName());
}

void StatusItem::useXEmbed() {
  // The item leaves the bus, so that a host that still lists it drops it.
  dbus_->item.releaseServiceName();
  registered_ = false;
  setBackend(Backend::XEmbed);
  showXEmbed();
}

void StatusItem::withdrawAll() {
  hideXEmbed();
  dbus_->item.setStatus(QStringLiteral("Passive"));
  dbus_->item.releaseServiceName();
  registered_ = false;
  setBackend(Backend::None);
}

void StatusItem::watcherAppeared() {
  if (shownElsewhere_)
    return;
  if (backend_ == Backend::XEmbed && dbus_->watcher->owner() == refusedBy_)
    return;
  // From XEmbed, or a new watcher while registered with the old one (a restart).
  refusedBy_.clear();
  useStatusNotifierItem();
}

void StatusItem::watcherGone() {
  refusedBy_.clear();
  if (shownElsewhere_ || backend_ != Backend::StatusNotifierItem)
    return;
  log("Tray: the StatusNotifierWatcher left, using the XEmbed tray");
  useXEmbed();
}

void StatusItem::setShownElsewhere(bool elsewhere) {
  if (elsewhere == shownElsewhere_)
    return;
  shownElsewhere_ = elsewhere;
  if (elsewhere) {
    log("Tray: the icon is shown by the desktop's shell, the tray icon is withdrawn");
    withdrawAll();
    return;
  }
  log("Tray: the icon is back in the tray");
  if (dbus_->watcher && !dbus_->watcher->owner().isEmpty() && dbus_->watcher->owner() != refusedBy_) {
    useStatusNotifierItem();
  } else {
    if (dbus_->watcher)
      log("Tray: no StatusNotifierWatcher, using the XEmbed tray");
    useXEmbed();
  }
}

void StatusItem::showXEmbed() {
  if (!tray_) {
    // Created only while no watcher is on the bus: Qt chooses its own tray backend once, when the
    // first tray icon is made, and with no watcher it chooses XEmbed for good.
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(displayName());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Panels differ in which button sends what; any press is a click.
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
          reason == QSystemTrayIcon::MiddleClick)
        routeClick(xembedClick());
    });
    refreshIcons();
  }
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
  if (trayWaiter_)
    return;
  // An icon shown before any tray exists does not always dock later: show it once a tray is there.
  log("No system tray: the icon will show as soon as the desktop starts one");
  trayWaiter_ = new TrayWaiter(this, [this] {
    if (backend_ != Backend::XEmbed)
      return;
    log("System tray found: showing the icon");
    tray_->show();
  });
}

void StatusItem::hideXEmbed() {
  delete trayWaiter_.data();
  if (tray_)
    tray_->hide();
}

QStringList StatusItem::exportedMenuLabelsForTesting() const {
  DBusMenuLayoutItem root;
  dbus_->menu.GetLayout(0, -1, {QStringLiteral("label")}, root);
  QStringList labels;
  for (const DBusMenuLayoutItem &child : root.children)
    labels << child.properties.value(QStringLiteral("label")).toString();
  return labels;
}

QString StatusItem::displayName() {
  //: The product's name, as tray hosts show it for the icon.
  return tr("Lumitack Remote");
}

bool StatusItem::isShownInTray() const {
  switch (backend_) {
  case Backend::StatusNotifierItem:
    return registered_;
  case Backend::XEmbed:
    return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
  case Backend::None:
    break;
  }
  return false;
}

QString StatusItem::serviceNameForTesting() const {
  return dbus_->item.hasServiceName() ? dbus_->item.serviceName() : QString();
}

void StatusItem::setImage(const Image &image) {
  image_ = image;
  // The installed theme's pictures stand for the app whatever its own picture: what is made of
  // them stays (start-up sets the picture just after the item has made its pixmaps).
  if (!icons_.isThemed()) {
    xembedIcons_[0] = xembedIcons_[1] = std::nullopt;
    dbus_->pixmaps[0] = dbus_->pixmaps[1] = std::nullopt;
  }
  refreshIcons();
}

void StatusItem::setHighlightMode(bool on) {
  highlightMode_ = on;
  if (!on)
    setHighlighted(false);
}

void StatusItem::refreshIcons() {
  if (tray_)
    tray_->setIcon(xembedIcon(highlighted_));
  // Only an item on the bus shows its pixmaps; one that joins later gets them then.
  if (backend_ == Backend::StatusNotifierItem)
    giveItemItsIcon();
}

const QIcon &StatusItem::xembedIcon(bool highlighted) {
  std::optional<QIcon> &icon = xembedIcons_[highlighted ? 1 : 0];
  if (!icon) {
    icon = icons_.icon(highlighted, image_.isValid() ? image_.path() : QString());
    if (icon->isNull())
      icon = blankIcon();
  }
  return *icon;
}

void StatusItem::giveItemItsIcon() {
  std::optional<SniIconPixmapList> &pixmaps = dbus_->pixmaps[highlighted_ ? 1 : 0];
  if (!pixmaps) {
    pixmaps.emplace();
    for (const QImage &image : icons_.images(highlighted_, image_.isValid() ? image_.path() : QString()))
      pixmaps->append(SniIconPixmap::fromImage(image));
  }
  // Hosts prefer a name to pixmaps; without the themed files installed, a name would find nothing.
  dbus_->item.setIcon(icons_.isThemed() ? icons_.name(highlighted_) : QString(), *pixmaps);
}

void StatusItem::setHighlighted(bool on) {
  if (on == highlighted_)
    return;
  highlighted_ = on;
  refreshIcons();
}

void StatusItem::addMenuEntry(const QString &title, const Selector &action) { dbus_->menu.addEntry(title, action); }

void StatusItem::addMenuSeparator() { dbus_->menu.addSeparator(); }

QString StatusItem::takeActivationToken() { return std::exchange(activationToken_, QString()); }

TrayClick StatusItem::xembedClick() const {
  TrayClick click;
  click.host = QStringLiteral("xembed");
  const QRect geometry = tray_ ? tray_->geometry() : QRect();
  if (isKnownPlace(geometry))
    click.icon = geometry;
  return click;
}

TrayClick StatusItem::clickAtLastPlace(const QString &host) const {
  TrayClick click;
  click.host = host;
  if (lastClick_.place == TrayClick::Place::Screen || isKnownPlace(lastClick_.icon)) {
    click.place = lastClick_.place;
    click.position = lastClick_.position;
    click.icon = lastClick_.icon;
  }
  return click;
}

void StatusItem::clickFromHost(const TrayClick &click) { routeClick(click); }

void StatusItem::openFromAnotherStart(const QString &activationToken) {
  if (shownMenu_ && shownMenu_->isOpen())
    return;
  // A launcher says nothing of the icon: the menu opens where the last click was, or at the icon.
  TrayClick click = clickAtLastPlace(QStringLiteral("another start"));
  click.activationToken = activationToken;
  pendingClick_ = click;
  performClick();
}

void StatusItem::routeClick(TrayClick click) {
  if (click.activationToken.isEmpty())
    click.activationToken = activationToken_;
  activationToken_.clear();
  lastClick_ = click;
  if (shownMenu_ && shownMenu_->isOpen()) {
    shownMenu_->cancelTracking();
    return;
  }
  if (shownMenu_ && shownMenu_->closedMomentsAgo()) {
    log("Tray: click ignored, it closed the menu a moment ago");
    return;
  }
  pendingClick_ = click;
  performClick();
}

void StatusItem::performClick() {
  if (menu_) {
    popUpStatusItemMenu(menu_);
    return;
  }
  if (Application *app = Application::shared())
    app->sendAction(action_, nullptr, this);
}

void StatusItem::popUpStatusItemMenu(Menu *menu) {
  if (!menu)
    return;
  const TrayClick click = pendingClick_.value_or(TrayClick{});
  pendingClick_.reset();
  if (!click.activationToken.isEmpty() && click.activationToken == activationToken_)
    activationToken_.clear();
  observe(menu);
  openMenu(menu, click);
}

void StatusItem::openMenu(Menu *menu, const TrayClick &click) {
  // The menu places itself from the click; an XEmbed icon's place stands in for a click that has none.
  TrayClick from = click;
  if (!isKnownPlace(from.icon) && from.place != TrayClick::Place::Screen)
    if (const QRect icon = tray_ && backend_ == Backend::XEmbed ? tray_->geometry() : QRect(); isKnownPlace(icon))
      from.icon = icon;
  menu->popUpFrom(from);
}

void StatusItem::observe(Menu *menu) {
  if (shownMenu_ == menu)
    return;
  if (shownMenu_)
    QObject::disconnect(shownMenuConnection_);
  shownMenu_ = menu;
  shownMenuConnection_ = QObject::connect(menu, &Menu::openChanged, this, &StatusItem::menuOpenChanged);
}

void StatusItem::menuOpenChanged(bool open) {
  if (highlightMode_)
    setHighlighted(open);
  Q_EMIT menuShownChanged(open);
}

void StatusItem::scroll(int delta, const QString &orientation, const QString &sender) {
  const TrayCaller caller = dbus_->caller(sender, 0, 0);
  long long steps = volumeStepsForScroll(caller.host, delta, orientation.left(16), scrollCarry_);
  if (steps == 0)
    return;
  if (std::abs(steps) > maxScrollKeys) {
    log("Tray: a scroll of %d notches from %@ is cut to %d keys", steps, caller.host, maxScrollKeys);
    steps = steps > 0 ? maxScrollKeys : -maxScrollKeys;
  }
  const Selector key = steps > 0 ? QStringLiteral("buttonVolPlus") : QStringLiteral("buttonVolMinus");
  if (Application *app = Application::shared())
    for (long long i = 0; i < std::abs(steps); ++i)
      app->sendAction(key, nullptr, this);
}

void StatusItem::entryChosen(const Selector &action, const QString &sender) {
  const TrayCaller caller = dbus_->caller(sender, 0, 0);
  log("Tray menu: %@ chosen in %@", action, caller.host);
  // The host's menu says nothing of where it was: the menu opens at the last click, if any.
  TrayClick click = clickAtLastPlace(caller.host);
  // Kept for the window the action opens; the menu takes it from the click.
  click.activationToken = activationToken_;
  if (action == action_)
    pendingClick_ = click;
  Application *app = Application::shared();
  if (!app || !app->sendAction(action, nullptr, this))
    log("Tray menu: nothing performs %@", action);
}

} // namespace platform
