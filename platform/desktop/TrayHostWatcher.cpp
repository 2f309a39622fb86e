/*
 * Keeps owner_ at the unique bus name that holds WatcherName and sends item registrations to that
 * process. The constructor starts a watch and then asks the bus once; an owner found that way
 * raises no signal and shows only through owner(). Later changes pass through ownerChanged, which
 * emits watcherAppeared or watcherGone. The outcome of registerItem comes back asynchronously as
 * registered or refused.
 */
#include "platform/desktop/TrayHostWatcher.h"

#include "platform/desktop/TrayCaller.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace platform {

TrayHostWatcher::TrayHostWatcher(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus),
      serviceWatcher_(new QDBusServiceWatcher(QString::fromLatin1(WatcherName), bus,
                                              QDBusServiceWatcher::WatchForOwnerChange, this)) {
  QObject::connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                   [this](const QString &, const QString &, const QString &newOwner) { ownerChanged(newOwner); });
  // Asked after the watch began, so that no change falls in between.
  if (QDBusConnectionInterface *daemon = bus_.interface()) {
    const QDBusReply<QString> reply = daemon->serviceOwner(QString::fromLatin1(WatcherName));
    if (reply.isValid())
      owner_ = reply.value();
  }
}

TrayHostWatcher::~TrayHostWatcher() = default;

QString TrayHostWatcher::describeOwner() const {
  // Both values go in with one arg() call, so a "%1" inside a process name is not replaced in
  // turn.
  const QString process = processNameOnBus(bus_)(owner_);
  return process.isEmpty() ? owner_ : QStringLiteral("%1 (%2)").arg(owner_, process);
}

void TrayHostWatcher::ownerChanged(const QString &newOwner) {
  // The watch may report an owner the constructor's question already returned; that must not
  // announce it twice.
  if (newOwner == owner_)
    return;
  // Stored before the signals, so a slot that calls registerItem at once reaches the new owner.
  owner_ = newOwner;
  if (owner_.isEmpty())
    Q_EMIT watcherGone();
  else
    Q_EMIT watcherAppeared(owner_);
}

void TrayHostWatcher::registerItem(const QString &serviceName) {
  if (owner_.isEmpty())
    return;
  // Sent to the owner itself, so that the answer is that process's even if the name moves on.
  QDBusMessage call =
      QDBusMessage::createMethodCall(owner_, QStringLiteral("/StatusNotifierWatcher"), QString::fromLatin1(WatcherName),
                                     QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName;
  auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  const QString askedOwner = owner_;
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this, askedOwner](QDBusPendingCallWatcher *w) {
    w->deleteLater();
    // With ":1.20" asked and ":1.31" now the owner, the late answer says nothing about the present
    // watcher and is dropped.
    if (askedOwner != owner_)
      return;
    const QDBusPendingReply<> reply = *w;
    if (reply.isError())
      Q_EMIT refused(askedOwner, reply.error().message().left(200));
    else
      Q_EMIT registered(askedOwner);
  });
}

} // namespace platform
