#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

// A D-Bus message bus of the test's own (dbus-daemon, Debian package dbus-daemon), gone with the
// object: nothing reaches the user's session bus, and nothing of it reaches the test.
class PrivateBus {
public:
  PrivateBus();
  ~PrivateBus();
  bool isRunning() const { return !address_.isEmpty(); }
  QString address() const { return address_; }
  // A new connection to the bus, as if from another program.
  QDBusConnection connect();

private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

// Every message that dbus-monitor sees on the bus that matches RULE, as dbus-monitor prints it.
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
