/*
 * Gives a test its own home folder, log sink and bundle copy, and starts the real controller on
 * them. Controller holds these helpers as members, so the environment, the sink and the copied
 * bundle are in place before its constructor body loads the interface and wakes the delegate. Its
 * destructor body takes the delegate and the interface down while the helpers still exist.
 * LogCapture and TempHome change state of the whole process and put the earlier values back, so
 * nested objects must end in reverse order.
 */
#include "tests/support/TestSupport.h"

#include "panel/FreeboxButtonCell.h"
#include "platform/desktop/Application.h"
#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

namespace testing_support {
namespace {

// With its sub-folders: the translations sit in one.
void copyFolder(const QString &from, const QString &to) {
  QDir().mkpath(to);
  // The iterator lists a single level, without its subdirectories flag; deeper levels come from
  // the recursion, so the bare file name is enough to build the target.
  QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString target = QDir(to).filePath(QFileInfo(path).fileName());
    if (QFileInfo(path).isDir())
      copyFolder(path, target);
    else
      QFile::copy(path, target);
  }
}

} // namespace

LogCapture::LogCapture() : previous_(platform::setLogSink(this)) {}
LogCapture::~LogCapture() { platform::setLogSink(previous_); }

// The old values are read in the initializer list, before the body overwrites the variables.
TempHome::TempHome()
    : oldHome_(qgetenv("HOME")), oldData_(qgetenv("XDG_DATA_HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
  qputenv("HOME", QFile::encodeName(dir_.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/.local/share")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/.config")));
  QDir().mkpath(dir_.path() + QStringLiteral("/.local/share"));
}

TempHome::~TempHome() {
  qputenv("HOME", oldHome_);
  qputenv("XDG_DATA_HOME", oldData_);
  qputenv("XDG_CONFIG_HOME", oldConfig_);
}

QString TempHome::optionsFolder() const { return dir_.path() + QStringLiteral("/.local/share/Lumitack"); }
QString TempHome::optionsFile() const { return optionsFolder() + QStringLiteral("/useroptions"); }

BundleCopy::BundleCopy() {
  copyFolder(QStringLiteral(LUMITACK_BUNDLE_DIR), dir_.path());
  // Tests never reach out to the real box: the discard port on loopback refuses at once.
  setRemoteControlHost(QStringLiteral("127.0.0.1:9"));
  setSecondPlayerHost(QStringLiteral("127.0.0.1:9"));
}

void BundleCopy::setSetting(const QString &key, const QString &value) {
  const QString file = QDir(path()).filePath(QStringLiteral("settings.plist"));
  // The whole file is read, changed and written back, so keys set earlier survive; without a
  // readable file the settings start out empty.
  std::unique_ptr<platform::MutableDictionary> settings =
      platform::MutableDictionary::dictionaryWithContentsOfFile(file);
  if (!settings)
    settings = std::make_unique<platform::MutableDictionary>();
  settings->setString(key, value);
  settings->writeToFile(file, false);
}

void BundleCopy::setRemoteControlHost(const QString &host) { setSetting(QStringLiteral("remoteControlHost"), host); }

void BundleCopy::setSecondPlayerHost(const QString &host) { setSetting(QStringLiteral("remoteControlHost2"), host); }

void BundleCopy::writeResource(const QString &fileName, const QByteArray &content) {
  QFile file(QDir(path()).filePath(fileName));
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(content);
}

void BundleCopy::removeResource(const QString &fileName) { QFile::remove(QDir(path()).filePath(fileName)); }

Controller::Controller(std::function<void(BundleCopy &)> prepareBundle,
                       std::function<void(AppDelegate &)> beforeAwake) {
  // The bundle has to be changed before it becomes the main bundle and the interface is loaded, or
  // start-up would run with the unchanged files.
  if (prepareBundle)
    prepareBundle(bundle);
  platform::Application *app = platform::Application::shared();
  app->setMainBundle(platform::Bundle(bundle.path()));
  // Registered ahead of the load, so that the class name can be resolved while the interface is
  // being built.
  app->registerCellClass(QString::fromLatin1(FreeboxButtonCell::className),
                         [] { return std::make_unique<FreeboxButtonCell>(); });
  delegate = std::make_unique<AppDelegate>();
  nib = platform::Nib::loadMain(*delegate, *app);
  if (beforeAwake)
    beforeAwake(*delegate);
  delegate->awakeFromNib();
}

Controller::~Controller() {
  platform::Application *app = platform::Application::shared();
  if (platform::Menu *menu = delegate->statusMenuForTesting())
    menu->cancelTracking();
  // The application must let go of the delegate before it is destroyed; events still queued then
  // run while the private home and bundle exist.
  app->setDelegate(nullptr);
  delegate.reset();
  nib.reset();
  QCoreApplication::processEvents();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // timeout of 0.
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents() returns at once when nothing is pending; the short sleep keeps the loop from
    // spinning at full load.
    QThread::msleep(1);
  }
  return true;
}

} // namespace testing_support
