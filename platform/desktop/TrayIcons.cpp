#include "platform/desktop/TrayIcons.h"

#include "platform/desktop/Graphics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

#include <algorithm>
#include <map>
#include <utility>

namespace platform {
namespace {

// Every size the theme folder has, for the XEmbed icon: 22 px at ratio 2 takes the 48 px picture.
const QList<int> allSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// The theme's pictures, each read when a size first needs it: QIcon::addFile decodes every file at
// once, and the tray asks for one size (two at most, on a move between screens).
class ThemeFilesEngine final : public QIconEngine {
public:
  explicit ThemeFilesEngine(QList<std::pair<int, QString>> files) : files_(std::move(files)) {}

  QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override {
    const int wanted = std::max(size.width(), size.height());
    // The smallest picture at least as large, else the largest: scaling down stays sharp.
    const std::pair<int, QString> *best = &files_.back();
    for (const auto &file : files_)
      if (file.first >= wanted) {
        best = &file;
        break;
      }
    auto cached = decoded_.find(best->first);
    if (cached == decoded_.end())
      cached = decoded_.emplace(best->first, QPixmap::fromImage(readImageFile(best->second))).first;
    const QPixmap &picture = cached->second;
    if (picture.isNull() || picture.size() == size)
      return picture;
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
  }

  QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
    const int side = std::min({size.width(), size.height(), files_.back().first});
    return QSize(side, side);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const auto &file : files_)
      sizes << QSize(file.first, file.first);
    return sizes;
  }

  bool isNull() override { return files_.isEmpty(); }
  QString key() const override { return QStringLiteral("lumitack-theme-files"); }
  QIconEngine *clone() const override { return new ThemeFilesEngine(files_); }

private:
  QList<std::pair<int, QString>> files_; // by size, smallest first
  std::map<int, QPixmap> decoded_;
};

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
  if (themed_) {
    QList<std::pair<int, QString>> files;
    for (const int size : allSizes)
      if (QFileInfo::exists(pngPath(size, highlighted)))
        files.append({size, pngPath(size, highlighted)});
    if (!files.isEmpty())
      return QIcon(new ThemeFilesEngine(std::move(files)));
    return QIcon();
  }
  QIcon icon;
  if (!fallback.isEmpty())
    icon.addFile(fallback);
  return icon;
}

QList<QImage> TrayIcons::images(bool highlighted, const QString &fallback) const {
  QList<QImage> out;
  const QImage fallbackImage = themed_ || fallback.isEmpty() ? QImage() : readImageFile(fallback);
  for (const int size : pixmapSizes()) {
    QImage image = themed_ ? readImageFile(pngPath(size, highlighted))
                   : fallbackImage.isNull()
                       ? QImage()
                       : fallbackImage.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull())
      out.append(image);
  }
  return out;
}

} // namespace platform
