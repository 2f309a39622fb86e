/*
 * Locates the application's resources relative to its executable and looks up values in the
 * bundle's settings file, which is itself found through pathForResource.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

QString executableDirectory() {
  // applicationDirPath needs the application object; before that, the kernel's link to the running
  // program gives the folder.
  return QCoreApplication::instance()
             ? QCoreApplication::applicationDirPath()
             : QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

Bundle Bundle::forExecutable() {
  // The command line is read before the Qt application exists, and its help is translated too.
  const QDir exe(executableDirectory());
  // cleanPath folds the "..": /opt/app/bin gives /opt/app/share/lumitack-remote.
  return Bundle(QDir::cleanPath(exe.absoluteFilePath(QStringLiteral("../share/lumitack-remote"))));
}

QString Bundle::pathForResource(const QString &name, const QString &type) const {
  // Without a bundle path, QDir would search the current directory. Refusing slashes keeps the
  // lookup directly inside the bundle's folder.
  if (path_.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || type.contains(QLatin1Char('/')))
    return QString();
  const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
  const QFileInfo info(QDir(path_).filePath(file));
  return info.isFile() ? info.absoluteFilePath() : QString();
}

QVariant Bundle::objectForInfoDictionaryKey(const QString &key) const {
  if (!settingsRead_) {
    // Set before the lookup, so a missing settings file is not searched for again on later calls.
    settingsRead_ = true;
    const QString path = pathForResource(QStringLiteral("settings"), QStringLiteral("plist"));
    if (!path.isEmpty())
      settings_ = MutableDictionary::dictionaryWithContentsOfFile(path);
  }
  return settings_ ? settings_->objectForKey(key) : QVariant();
}

} // namespace platform
