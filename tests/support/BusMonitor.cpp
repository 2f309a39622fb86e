/*
 * Runs dbus-monitor as a child process and gathers its output in text_. The constructor blocks
 * until the monitor listens or its waits of up to five seconds each run out, so the traffic to
 * watch should start after it.
 */
#include "tests/support/BusMonitor.h"

#include <QDeadlineTimer>

namespace testing_support {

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
  // A failed start and a missing NameAcquired both end as not running.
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
