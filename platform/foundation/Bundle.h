#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace platform {

class MutableDictionary;

// The folder of the running executable; also before the Qt application exists.
QString executableDirectory();

// The application's bundle of resources: <folder of the executable>/../share/lumitack-remote/.
class Bundle {
public:
  Bundle() = default;
  explicit Bundle(QString path) : path_(std::move(path)) {}
  // Also before the Qt application exists.
  static Bundle forExecutable();

  const QString &bundlePath() const { return path_; }
  // The full path of the resource "name.type", or empty (none) when it is not there.
  QString pathForResource(const QString &name, const QString &type) const;
  // A value of the bundle's settings file ("settings.plist"), or an invalid variant.
  QVariant objectForInfoDictionaryKey(const QString &key) const;

private:
  QString path_;
  // The settings file, read once on first use and shared by copies of the bundle.
  mutable std::shared_ptr<const MutableDictionary> settings_;
  mutable bool settingsRead_ = false;
};

} // namespace platform
