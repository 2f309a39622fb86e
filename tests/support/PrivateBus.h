#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

// A D-Bus daemon of the test's own (a session bus with no services to start and no files outside
// a temporary folder), ended with the object.
class PrivateBus {
public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus &) = delete;
  PrivateBus &operator=(const PrivateBus &) = delete;
  // "" when the daemon did not start.
  const QString &address() const { return address_; }
  bool isRunning() const { return !address_.isEmpty(); }
  // A new connection to the bus, as if from another program; closed with the bus.
  QDBusConnection connect();

private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

} // namespace testing_support
