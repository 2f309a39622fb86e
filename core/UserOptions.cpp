#include "core/AppDelegate.h"
#include "core/OptionsSaveLog.h"

#include "platform/desktop/Graphics.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <QDir>

using platform::log;

namespace {
const QString kCodeKey = QStringLiteral("freeboxcode");
const QString kVersionKey = QStringLiteral("version");
constexpr qint64 kOptionsVersion = 100;
} // namespace

QString AppDelegate::pathForUserDataFile() {
  const QString folder =
      QDir(platform::FileManager::applicationSupportDirectory()).filePath(QStringLiteral("Lumitack"));
  // Whether the folder is there is not examined: without it, loading gives the defaults and every
  // save fails quietly.
  platform::FileManager::createDirectoryIfNothingExists(folder);
  return QDir(folder).filePath(QStringLiteral("useroptions"));
}

void AppDelegate::loadOptions() {
  const QString path = pathForUserDataFile();
  // A save cut short by a crash leaves its temporary file, a copy of the code; nothing else
  // would ever remove it. One that another process is still writing is left to it.
  platform::FileManager::removeStaleTemporaryFiles(path);
  options_ = platform::MutableDictionary::dictionaryWithContentsOfFile(path);
  if (!options_) {
    options_ = std::make_unique<platform::MutableDictionary>();
    options_->setString(kCodeKey, QString());
    options_->setInteger(kVersionKey, kOptionsVersion);
    return;
  }
  // The system writes the code as text; a file edited by hand may hold something else. An integer
  // is taken as its digits, anything else as no code, so that the field and the requests agree.
  if (options_->contains(kCodeKey) && !options_->stringForKey(kCodeKey)) {
    const std::optional<qint64> number = options_->integerForKey(kCodeKey);
    options_->setString(kCodeKey, number ? QString::number(*number) : QString());
    log(number ? "Options file: freeboxcode is an integer, read as text"
               : "Options file: freeboxcode is not text, read as empty");
  }
}

void AppDelegate::saveOptions() {
  if (!options_)
    return;
  // Without a code field there is no text to take: the stored code stays.
  if (freeboxCodeTextEdit_)
    options_->setString(kCodeKey, freeboxCodeTextEdit_->stringValue());
  // A failed write leaves the old file whole; the next keystroke tries again.
  const QString path = pathForUserDataFile();
  QString failure;
  if (!options_->writeToFile(path, true, &failure) && failure.isEmpty())
    failure = QStringLiteral("unknown failure");
  core::logOptionsSave(path, lastSaveFailure_, failure);
  lastSaveFailure_ = failure;
}

void AppDelegate::codeFieldDidChange() { saveOptions(); }

void AppDelegate::windowWillClose(const platform::Notification &) {
  log("windowWillClose");
  finishPlayerChoice();
  saveOptions();
  showStoredPlayer();
}

void AppDelegate::buttonOptions(QObject *) {
  log("Options button activated");
  showStartAtLogin();
  // The status menu stays open.
  if (optionsWindow())
    optionsWindow()->makeKeyAndOrderFront(nullptr);
  if (platform::Application *app = platform::Application::shared())
    app->activateIgnoringOtherApps(true);
}

void AppDelegate::showOptionsWindow() {
  showStartAtLogin();
  if (optionsWindow_)
    optionsWindow_->makeKeyAndOrderFront(this);
  if (statusMenu_)
    statusMenu_->cancelTracking();
}

void AppDelegate::hideOptionsWindow() {
  if (optionsWindow_)
    optionsWindow_->orderOut(this);
}

void AppDelegate::showShellExtensionHint() {
  if (extensionHint_)
    extensionHint_->setHidden(!(statusItem_ && statusItem_->needsShellExtension()));
}

void AppDelegate::colourOptionsWindow() {
  // The plain face of the remote's buttons.
  if (optionsWindow_)
    optionsWindow_->setBackgroundColor(platform::Color::calibratedRGB(0.45, 0.4, 0.36, 1.0));
}

void AppDelegate::showStoredCode() {
  // Setting the text raises no change notice, so nothing is saved here.
  if (freeboxCodeTextEdit_ && options_)
    freeboxCodeTextEdit_->setStringValue(options_->stringForKey(kCodeKey).value_or(QString()));
}
