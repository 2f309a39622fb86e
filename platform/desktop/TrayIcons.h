#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace platform {

// The tray icon's two looks, plain and highlighted (while the menu is open), from the hicolor
// theme folder installed next to the binary: <bin>/../share/icons, in the build tree as in an
// install.
class TrayIcons {
public:
  static constexpr const char *Name = "com.lumitack.Remote";
  static constexpr const char *HighlightedName = "com.lumitack.Remote-active";
  // The sizes a StatusNotifierItem host picks from.
  static const QList<int> &pixmapSizes();

  // `iconsFolder` holds hicolor/; "" looks next to the binary.
  explicit TrayIcons(const QString &iconsFolder = QString());

  // Both looks were found in the theme folder, so hosts can look them up by name.
  bool isThemed() const { return themed_; }
  // The theme folder to tell hosts about, "" when they search it anyway (an install in a data
  // folder of the session) or when there is none.
  const QString &themePath() const { return themePath_; }
  QString name(bool highlighted) const;
  // Every size found, so the icon is drawn sharp at any device pixel ratio; `fallback` (a picture
  // file) when the theme folder has none.
  QIcon icon(bool highlighted, const QString &fallback) const;
  // One picture per pixmapSizes() entry that exists (or the fallback, scaled).
  QList<QImage> images(bool highlighted, const QString &fallback) const;

private:
  QString pngPath(int size, bool highlighted) const;

  QString folder_;
  QString themePath_;
  bool themed_ = false;
};

} // namespace platform
