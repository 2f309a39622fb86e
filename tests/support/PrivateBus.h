#pragma once

#include <QProcess>
#include <QString>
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

private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

} // namespace testing_support
