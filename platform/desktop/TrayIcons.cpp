#include "platform/desktop/TrayIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace platform {
namespace {

// Every size the theme folder has, for the XEmbed icon: 22 px at ratio 2 takes the 48 px picture.
const QList<int> allSizes = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

const QList<int> &TrayIcons::pixmapSizes() {
  static const QList<int> sizes = {16, 22, 24, 32, 48, 64};
  return sizes;
}

TrayIcons::TrayIcons(const QString &iconsFolder) {
  folder_ = iconsFolder.isEmpty()
                ? QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"))
                : QDir::cleanPath(iconsFolder);
  themed_ = QFileInfo::exists(pngPath(22, false)) && QFileInfo::exists(pngPath(22, true));
  if (!themed_)
    return;
  // Hosts search the session's data folders already; any other folder (the build tree, a private
  // prefix) they must be told about.
  const QStringList dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  const bool searched = std::any_of(dataFolders.begin(), dataFolders.end(), [this](const QString &data) {
    return QDir::cleanPath(data + QStringLiteral("/icons")) == folder_;
  });
  themePath_ = searched ? QString() : folder_;
}

QString TrayIcons::pngPath(int size, bool highlighted) const {
  return QStringLiteral("%1/hicolor/%2x%2/apps/%3.png").arg(folder_).arg(size).arg(name(highlighted));
}

QString TrayIcons::name(bool highlighted) const { return QString::fromLatin1(highlighted ? HighlightedName : Name); }

QIcon TrayIcons::icon(bool highlighted, const QString &fallback) const {
  QIcon icon;
  if (themed_) {
    for (const int size : allSizes)
      if (QFileInfo::exists(pngPath(size, highlighted)))
        icon.addFile(pngPath(size, highlighted), QSize(size, size));
  } else if (!fallback.isEmpty()) {
    icon.addFile(fallback);
  }
  return icon;
}

QList<QImage> TrayIcons::images(bool highlighted, const QString &fallback) const {
  QList<QImage> out;
  const QImage fallbackImage = themed_ || fallback.isEmpty() ? QImage() : QImage(fallback);
  for (const int size : pixmapSizes()) {
    QImage image = themed_ ? QImage(pngPath(size, highlighted))
                   : fallbackImage.isNull()
                       ? QImage()
                       : fallbackImage.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull())
      out.append(image);
  }
  return out;
}

} // namespace platform
