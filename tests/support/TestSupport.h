#pragma once

#include "core/AppDelegate.h"
#include "platform/desktop/Nib.h"
#include "platform/foundation/Log.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace testing_support {

// Collects log lines instead of writing them to the system log.
class LogCapture final : public platform::LogSink {
public:
  LogCapture();
  ~LogCapture() override;
  void write(const QString &line) override { lines.append(line); }
  bool contains(const QString &line) const { return lines.contains(line); }
  int count(const QString &line) const { return int(lines.count(line)); }
  QStringList lines;

private:
  platform::LogSink *previous_;
};

// A private home folder for one test: HOME and the XDG folders point into it.
class TempHome {
public:
  TempHome();
  ~TempHome();
  QString path() const { return dir_.path(); }
  // Where the options file goes.
  QString optionsFolder() const;
  QString optionsFile() const;

private:
  QTemporaryDir dir_;
  QByteArray oldHome_, oldData_, oldConfig_;
};

// A copy of the app's bundle that a test may change (the box's host, the channel list).
class BundleCopy {
public:
  BundleCopy();
  QString path() const { return dir_.path(); }
  // The hosts of player 1 and player 2; the other settings stay.
  void setRemoteControlHost(const QString &host);
  void setSecondPlayerHost(const QString &host);
  void setSetting(const QString &key, const QString &value);
  void writeResource(const QString &fileName, const QByteArray &content);
  void removeResource(const QString &fileName);

private:
  QTemporaryDir dir_;
};

// The controller loaded from the real interface description, with the outlets connected and
// start-up run, in a private home and with a private bundle.
class Controller {
public:
  // `beforeAwake` runs after the outlets are connected and before awakeFromNib.
  explicit Controller(std::function<void(BundleCopy &)> prepareBundle = {},
                      std::function<void(AppDelegate &)> beforeAwake = {});
  ~Controller();
  AppDelegate &operator*() { return *delegate; }
  AppDelegate *operator->() { return delegate.get(); }

  TempHome home;
  LogCapture log;
  BundleCopy bundle;
  std::unique_ptr<platform::Nib> nib;
  std::unique_ptr<AppDelegate> delegate;
};

// Spins the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

} // namespace testing_support
