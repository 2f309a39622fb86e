#include "tests/support/PrivateBus.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QFile>

namespace testing_support {
namespace {

// Anyone may own any name and talk to anyone; no service is started on demand.
constexpr const char *kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::PrivateBus() {
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly))
    return;
  file.write(QString::fromLatin1(kConfig).arg(dir_.path()).toUtf8());
  file.close();
  // Its complaints (no higher file limit for a user, monitors coming and going) are noise here.
  daemon_.setStandardErrorFile(QProcess::nullDevice());
  daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address=1")});
  // The address is its first line.
  const QDeadlineTimer deadline(5000);
  if (!daemon_.waitForStarted(5000))
    return;
  while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running && !deadline.hasExpired())
    daemon_.waitForReadyRead(int(deadline.remainingTime()));
  if (daemon_.canReadLine())
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  for (const QString &name : connections_)
    QDBusConnection::disconnectFromBus(name);
  daemon_.terminate();
  daemon_.waitForFinished(3000);
}

QDBusConnection PrivateBus::connect() {
  static QAtomicInt serial;
  const QString name = QStringLiteral("test-bus-%1").arg(serial.fetchAndAddRelaxed(1));
  connections_ << name;
  return QDBusConnection::connectToBus(address_, name);
}

BusMonitor::BusMonitor(const PrivateBus &bus, const QString &rule) {
  monitor_.setProcessChannelMode(QProcess::MergedChannels);
  monitor_.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), bus.address(), rule});
  // Its own NameAcquired comes once it listens.
  running_ = monitor_.waitForStarted(5000);
  const QDeadlineTimer deadline(5000);
  while (running_ && !text_.contains(QLatin1String("NameAcquired")) && !deadline.hasExpired()) {
    monitor_.waitForReadyRead(int(deadline.remainingTime()));
    text_ += QString::fromUtf8(monitor_.readAll());
  }
  running_ = running_ && text_.contains(QLatin1String("NameAcquired"));
}

BusMonitor::~BusMonitor() {
  monitor_.terminate();
  monitor_.waitForFinished(3000);
}

QString BusMonitor::text() {
  text_ += QString::fromUtf8(monitor_.readAll());
  return text_;
}

} // namespace testing_support
