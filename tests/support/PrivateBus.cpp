/*
 * Writes a bus configuration into the temporary folder, starts dbus-daemon on it and waits up to
 * ten seconds for the address line. That address is the only sign of success: if a step fails, it
 * stays empty. Connections are opened under names kept in a list, so that the destructor can drop
 * them before it stops the daemon.
 */
#include "tests/support/PrivateBus.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QFile>

namespace testing_support {

PrivateBus::PrivateBus() {
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly))
    return;
  file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:dir=%1</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n")
                 .arg(dir_.path())
                 .toUtf8());
  file.close();
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  // Without forking, the daemon stays the direct child that terminate() and kill() act on, and
  // descriptor 1 is the standard output read below.
  daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  // Its complaints (a root daemon that cannot raise its file limit) stay in the folder.
  daemon_.setStandardErrorFile(dir_.filePath(QStringLiteral("bus.log")));
  daemon_.start();
  // The daemon prints its address once it listens.
  const QDeadlineTimer deadline(10000);
  // A daemon that failed to start or has exited ends the wait early, instead of using up the ten
  // seconds.
  while (!daemon_.canReadLine() && !deadline.hasExpired() && daemon_.state() != QProcess::NotRunning)
    daemon_.waitForReadyRead(int(deadline.remainingTime()));
  if (daemon_.canReadLine())
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  for (const QString &name : connections_)
    QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() == QProcess::NotRunning)
    return;
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000))
    daemon_.kill();
  daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect() {
  static QAtomicInt serial;
  // The counter is shared by all PrivateBus objects, because Qt keeps connections by name for the
  // whole process and would hand back an existing one for a repeated name.
  const QString name = QStringLiteral("test-bus-%1").arg(serial.fetchAndAddRelaxed(1));
  connections_ << name;
  return QDBusConnection::connectToBus(address_, name);
}

} // namespace testing_support
