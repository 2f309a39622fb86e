// A stand-in tray host for the desktop benchmark: owns org.kde.StatusNotifierWatcher on the bus it
// is given (never the session's own: the address is required), says a host is there, and reads each
// item's icon back as a host does on registration. Driven over stdin and stdout, one line each:
//   sni_watcher BUS_ADDRESS
// Printed (T: CLOCK_MONOTONIC in milliseconds, ITEM: "<service><object path>", PID of its owner):
//   ready T                                  the name is ours, items may register
//   registered ITEM PID T                    RegisterStatusNotifierItem received
//   icon ITEM PID T NAME|- WxH|-             GetAll answered with an icon name or a usable pixmap
//   noicon ITEM PID T                        GetAll answered without either (read again on NewIcon)
//   gone ITEM T                              the item's owner left the bus
//   activated ITEM T                         Activate(x, y) answered
//   error ITEM|- MESSAGE
// Read: "activate ITEM X Y" calls Activate(X, Y) on the item. End of input quits.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

constexpr auto WatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr auto ItemInterface = "org.kde.StatusNotifierItem";

// The clock Python's time.monotonic() reads, so the driver can subtract its own start times.
QString now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return QString::number(double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6, 'f', 3);
}

void say(const QString &line) {
  std::fputs(line.toUtf8().append('\n').constData(), stdout);
  std::fflush(stdout);
}

// D-Bus's object path grammar: "/" or "/"-separated elements of [A-Za-z0-9_].
bool isObjectPath(const QString &path) {
  if (path == QLatin1String("/"))
    return true;
  if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')) || path.contains(QLatin1String("//")))
    return false;
  return std::all_of(path.begin(), path.end(), [](QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('_') || (c.unicode() < 0x80 && c.isLetterOrNumber());
  });
}

struct Item {
  QString service;
  QString path;
  uint pid = 0;
  bool iconSeen = false;
  QString id() const { return service + path; }
};

// ARGB32, alpha first: an empty picture (the placeholder of an icon not loaded yet) shows nothing.
bool hasVisiblePixel(const QByteArray &argb) {
  for (qsizetype i = 0; i < argb.size(); i += 4)
    if (argb[i] != 0)
      return true;
  return false;
}

// "NAME|- WxH|-" when the properties hold an icon a host can draw, else "".
QString describeIcon(const QVariantMap &properties) {
  const QString name = properties.value(QStringLiteral("IconName")).toString();
  QString size;
  const QVariant pixmaps = properties.value(QStringLiteral("IconPixmap"));
  if (pixmaps.canConvert<QDBusArgument>()) {
    const auto argument = pixmaps.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
      int width = 0;
      int height = 0;
      QByteArray bytes;
      argument.beginStructure();
      argument >> width >> height >> bytes;
      argument.endStructure();
      // ARGB32: a pixmap whose bytes do not match its size is one a host cannot draw.
      if (size.isEmpty() && width > 0 && height > 0 && bytes.size() == qsizetype(width) * height * 4 &&
          hasVisiblePixel(bytes))
        size = QStringLiteral("%1x%2").arg(width).arg(height);
    }
    argument.endArray();
  }
  if (name.isEmpty() && size.isEmpty())
    return {};
  return QStringLiteral("%1 %2").arg(name.isEmpty() ? QStringLiteral("-") : name,
                                     size.isEmpty() ? QStringLiteral("-") : size);
}

class Watcher final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
  explicit Watcher(const QDBusConnection &bus)
      : bus_(bus), owners_(new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration, this)) {
    QObject::connect(owners_, &QDBusServiceWatcher::serviceUnregistered, this, &Watcher::ownerGone);
  }

  QStringList registeredItems() const {
    QStringList ids;
    for (const Item &item : items_)
      ids << item.id();
    return ids;
  }
  // This tool is the host: Qt's own tray icon uses D-Bus only when one is registered.
  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

  void activate(const QString &id, int x, int y) {
    const Item *item = find(id);
    if (!item) {
      say(QStringLiteral("error %1 no such item").arg(id));
      return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(item->service, item->path, QString::fromLatin1(ItemInterface),
                                                       QStringLiteral("Activate"));
    call << x << y;
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [id](QDBusPendingCallWatcher *w) {
      w->deleteLater();
      const QDBusPendingReply<> reply = *w;
      say(reply.isError() ? QStringLiteral("error %1 %2").arg(id, reply.error().message().simplified().left(200))
                          : QStringLiteral("activated %1 %2").arg(id, now()));
    });
  }

public Q_SLOTS:
  // A service name (the item is at /StatusNotifierItem) or an object path of the caller's own.
  void RegisterStatusNotifierItem(const QString &serviceOrPath) {
    Item item;
    const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
    item.service = isPath ? message().service() : serviceOrPath;
    item.path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
    if (!isObjectPath(item.path)) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("not an object path"));
      say(QStringLiteral("error %1 registered a path that is not an object path").arg(item.service));
      return;
    }
    const QDBusReply<uint> pid = bus_.interface()->servicePid(item.service);
    if (!pid.isValid()) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such service"));
      say(QStringLiteral("error %1 registered with no owner on the bus").arg(item.id()));
      return;
    }
    item.pid = pid.value();
    say(QStringLiteral("registered %1 %2 %3").arg(item.id()).arg(item.pid).arg(now()));
    if (find(item.id()))
      return;
    items_.append(item);
    owners_->addWatchedService(item.service);
    bus_.connect(item.service, item.path, QString::fromLatin1(ItemInterface), QStringLiteral("NewIcon"), this,
                 SLOT(newIcon()));
    Q_EMIT StatusNotifierItemRegistered(item.id());
    readIcon(item.id());
  }

  void RegisterStatusNotifierHost(const QString &) { Q_EMIT StatusNotifierHostRegistered(); }

Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString &item);
  void StatusNotifierItemUnregistered(const QString &item);
  void StatusNotifierHostRegistered();

private Q_SLOTS:
  // WORKAROUND: QDBusConnection::connect takes only a string slot, and a QDBusContext tells the
  // sender only inside a slot; the items still without an icon are read again.
  void newIcon() {
    const QString sender = message().service();
    for (const Item &item : items_)
      if (!item.iconSeen && bus_.interface()->serviceOwner(item.service).value() == sender)
        readIcon(item.id());
  }

private:
  Item *find(const QString &id) {
    for (Item &item : items_)
      if (item.id() == id)
        return &item;
    return nullptr;
  }

  void readIcon(const QString &id) {
    const Item *item = find(id);
    QDBusMessage call = QDBusMessage::createMethodCall(
        item->service, item->path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QString::fromLatin1(ItemInterface);
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher *w) {
      w->deleteLater();
      const QString at = now();
      Item *item = find(id);
      if (!item || item->iconSeen)
        return;
      const QDBusPendingReply<QVariantMap> reply = *w;
      if (reply.isError()) {
        say(QStringLiteral("error %1 %2").arg(id, reply.error().message().simplified().left(200)));
        return;
      }
      const QString icon = describeIcon(reply.value());
      item->iconSeen = !icon.isEmpty();
      say(item->iconSeen ? QStringLiteral("icon %1 %2 %3 %4").arg(id).arg(item->pid).arg(at, icon)
                         : QStringLiteral("noicon %1 %2 %3").arg(id).arg(item->pid).arg(at));
    });
  }

  void ownerGone(const QString &service) {
    owners_->removeWatchedService(service);
    for (qsizetype i = items_.size() - 1; i >= 0; --i) {
      if (items_[i].service != service)
        continue;
      const QString id = items_[i].id();
      items_.removeAt(i);
      say(QStringLiteral("gone %1 %2").arg(id, now()));
      Q_EMIT StatusNotifierItemUnregistered(id);
    }
  }

  QDBusConnection bus_;
  QDBusServiceWatcher *owners_;
  QList<Item> items_;
};

// "activate ITEM X Y" lines from stdin; the end of input ends the program.
class Commands final : public QObject {
public:
  explicit Commands(Watcher *watcher)
      : QObject(watcher), watcher_(watcher), notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    QObject::connect(notifier_, &QSocketNotifier::activated, this, &Commands::readable);
  }

private:
  void readable() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      notifier_->setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending_.append(chunk, n);
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
      run(QString::fromUtf8(pending_.left(end)).simplified());
      pending_.remove(0, end + 1);
    }
  }

  void run(const QString &line) {
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool xOk = false;
    bool yOk = false;
    if (words.size() == 4 && words[0] == QLatin1String("activate")) {
      const int x = words[2].toInt(&xOk);
      const int y = words[3].toInt(&yOk);
      if (xOk && yOk) {
        watcher_->activate(words[1], x, y);
        return;
      }
    }
    if (!line.isEmpty())
      say(QStringLiteral("error - unknown command: %1").arg(line.left(200)));
  }

  Watcher *watcher_;
  QSocketNotifier *notifier_;
  QByteArray pending_;
};

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: sni_watcher BUS_ADDRESS\n", stderr);
    return 2;
  }
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("watcher"));
  if (!bus.isConnected()) {
    say(QStringLiteral("error - cannot connect to the bus: %1").arg(bus.lastError().message()));
    return 1;
  }
  Watcher watcher(bus);
  new Commands(&watcher);
  if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QString::fromLatin1(WatcherInterface))) {
    say(QStringLiteral("error - cannot own %1: %2")
            .arg(QString::fromLatin1(WatcherInterface), bus.lastError().message()));
    return 1;
  }
  say(QStringLiteral("ready %1").arg(now()));
  return QCoreApplication::exec();
}

#include "sni_watcher.moc"
