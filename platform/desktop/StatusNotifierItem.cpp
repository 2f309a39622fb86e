#include "platform/desktop/StatusNotifierItem.h"

#include "platform/desktop/StatusItem.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace platform {
namespace {

// Tokens are short printable strings (mutter's and KWin's are under 100 characters).
bool isPlausibleToken(const QString &token) {
  if (token.size() > 1024)
    return false;
  return std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

std::atomic<int> itemCount{0};

} // namespace

SniIconPixmap SniIconPixmap::fromImage(const QImage &image) {
  SniIconPixmap out;
  if (image.isNull())
    return out;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  out.width = argb.width();
  out.height = argb.height();
  // Each pixel 0xAARRGGBB, most significant byte first: written in place, not appended byte by byte.
  out.bytes.resize(qsizetype(out.width) * out.height * 4);
  auto *to = reinterpret_cast<uchar *>(out.bytes.data());
  for (int y = 0; y < argb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x, to += 4)
      qToBigEndian<quint32>(line[x], to);
  }
  return out;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniIconPixmap &pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.bytes;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniIconPixmap &pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
  argument.endStructure();
  return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip) {
  argument.beginStructure();
  argument << toolTip.iconName << toolTip.iconPixmap << toolTip.title << toolTip.description;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip) {
  argument.beginStructure();
  argument >> toolTip.iconName >> toolTip.iconPixmap >> toolTip.title >> toolTip.description;
  argument.endStructure();
  return argument;
}

void registerStatusNotifierTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<SniIconPixmap>();
    qDBusRegisterMetaType<SniIconPixmapList>();
    qDBusRegisterMetaType<SniToolTip>();
    return true;
  }();
  (void)registered;
}

StatusNotifierItem::StatusNotifierItem(QObject *parent) : QObject(parent), bus_(QString()) {
  registerStatusNotifierTypes();
  // The desktops' own convention: the process id, then a count of the process's items.
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(itemCount.fetch_add(1) + 1);
}

StatusNotifierItem::~StatusNotifierItem() {
  releaseServiceName();
  if (exported_)
    bus_.unregisterObject(QString::fromLatin1(ObjectPath));
}

bool StatusNotifierItem::exportOn(const QDBusConnection &bus) {
  bus_ = bus;
  exported_ = bus_.registerObject(QString::fromLatin1(ObjectPath), this,
                                  QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                      QDBusConnection::ExportAllProperties);
  return exported_;
}

bool StatusNotifierItem::claimServiceName() {
  if (hasName_)
    return true;
  hasName_ = exported_ && bus_.registerService(serviceName_);
  return hasName_;
}

void StatusNotifierItem::releaseServiceName() {
  if (!hasName_)
    return;
  hasName_ = false;
  bus_.unregisterService(serviceName_);
}

QString StatusNotifierItem::title() const { return StatusItem::displayName(); }

SniToolTip StatusNotifierItem::toolTip() const { return {iconName_, {}, title(), QString()}; }

void StatusNotifierItem::repeatIdAndMenu() {
  // WORKAROUND: GNOME's AppIndicator extension (46-1) reads our properties and also watches our name;
  // when that watch first reports the owner, it drops its copies of Id and Menu. If our GetAll
  // answer reached it before that report, nothing fills them again: a second later it reads them
  // anew, trips over its own empty copies ("Argument two may not be null") and removes the icon.
  // It asks the bus about our name before it answers the registration, so the bus's reply reaches
  // it before anything we send after that answer: this signal fills the copies again. Other hosts
  // get the values they already have.
  if (!exported_ || !hasName_)
    return;
  QDBusMessage changed =
      QDBusMessage::createSignal(QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  changed << QStringLiteral("org.kde.StatusNotifierItem")
          << QVariantMap{{QStringLiteral("Id"), id()}, {QStringLiteral("Menu"), QVariant::fromValue(menuPath_)}}
          << QStringList();
  bus_.send(changed);
}

void StatusNotifierItem::setIcon(const QString &name, const SniIconPixmapList &pixmaps) {
  iconName_ = name;
  iconPixmap_ = pixmaps;
  Q_EMIT NewIcon();
}

void StatusNotifierItem::setStatus(const QString &status) {
  if (status == status_)
    return;
  status_ = status;
  Q_EMIT NewStatus(status_);
}

QString StatusNotifierItem::callerName() const { return calledFromDBus() ? message().service() : QString(); }

void StatusNotifierItem::Activate(int x, int y) {
  Q_EMIT clickRequested(QStringLiteral("Activate"), x, y, callerName());
}

void StatusNotifierItem::SecondaryActivate(int x, int y) {
  Q_EMIT clickRequested(QStringLiteral("SecondaryActivate"), x, y, callerName());
}

void StatusNotifierItem::ContextMenu(int x, int y) {
  Q_EMIT clickRequested(QStringLiteral("ContextMenu"), x, y, callerName());
}

void StatusNotifierItem::Scroll(int delta, const QString &orientation) {
  Q_EMIT scrollRequested(delta, orientation, callerName());
}

void StatusNotifierItem::ProvideXdgActivationToken(const QString &token) {
  if (!isPlausibleToken(token)) {
    log("Tray: refused an activation token (%lu characters, not a plain token)", std::uint64_t(token.size()));
    if (calledFromDBus())
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("not an activation token"));
    return;
  }
  Q_EMIT activationTokenProvided(token);
}

} // namespace platform
