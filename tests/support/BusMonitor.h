#pragma once

#include "tests/support/PrivateBus.h"

#include <QProcess>
#include <QString>

namespace testing_support {

// Every message on a private bus that matches a rule, as dbus-monitor (Debian package dbus-bin,
// which dbus-daemon brings) prints it: a program of its own that watches the bus from outside.
class BusMonitor {
public:
  BusMonitor(const PrivateBus &bus, const QString &rule);
  ~BusMonitor();
  bool isRunning() const { return running_; }
  // The output so far.
  QString text();

private:
  QProcess monitor_;
  QString text_;
  bool running_ = false;
};

} // namespace testing_support
