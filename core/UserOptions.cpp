#include "core/AppDelegate.h"

#include "platform/FileManager.h"
#include "platform/Graphics.h"
#include "platform/Log.h"

#include <QDir>

using platform::log;

namespace {
const QString kCodeKey = QStringLiteral("freeboxcode");
const QString kVersionKey = QStringLiteral("version");
} // namespace

QString AppDelegate::pathForUserDataFile() {
  const QString folder = platform::FileManager::applicationSupportDirectory() + QStringLiteral("/Lumitack");
  platform::FileManager::createDirectoryIfNothingExists(folder);
  return QDir(folder).filePath(QStringLiteral("useroptions"));
}

void AppDelegate::loadOptions() {
  options_ = platform::MutableDictionary::dictionaryWithContentsOfFile(pathForUserDataFile());
  if (!options_) {
    options_ = std::make_unique<platform::MutableDictionary>();
    options_->setString(kCodeKey, QString());
    options_->setInteger(kVersionKey, 100);
  }
}

void AppDelegate::saveOptions() {
  if (!options_)
    return;
  options_->setString(kCodeKey, freeboxCodeTextEdit_ ? freeboxCodeTextEdit_->stringValue() : QString());
  options_->writeToFile(pathForUserDataFile(), true);
}

void AppDelegate::codeFieldDidChange() { saveOptions(); }

void AppDelegate::windowWillClose(const platform::Notification &) {
  log("windowWillClose");
  saveOptions();
}

void AppDelegate::buttonOptions(QObject *) {
  log("Options button activated");
  if (optionsWindow())
    optionsWindow()->makeKeyAndOrderFront(nullptr);
  if (platform::Application *app = platform::Application::shared())
    app->activateIgnoringOtherApps(true);
}

void AppDelegate::showOptionsWindow() {
  if (optionsWindow_)
    optionsWindow_->makeKeyAndOrderFront(this);
  if (statusMenu_)
    statusMenu_->cancelTracking();
}

void AppDelegate::hideOptionsWindow() {
  if (optionsWindow_)
    optionsWindow_->orderOut(this);
}

void AppDelegate::colourOptionsWindow() {
  if (optionsWindow_)
    optionsWindow_->setBackgroundColor(platform::Color::calibratedRGB(0.45, 0.4, 0.36, 1.0));
}

void AppDelegate::showStoredCode() {
  if (freeboxCodeTextEdit_ && options_)
    freeboxCodeTextEdit_->setStringValue(options_->stringForKey(kCodeKey).value_or(QString()));
}
