/*
 * Checks where the tray icon's pictures come from. With the build tree's icon folder the object is
 * themed and gives names, a theme path and images for the normal and the highlighted look; with an
 * empty folder it falls back to the single picture passed in by the caller.
 */
#include "platform/desktop/TrayIcons.h"

#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Cleaned because themePath() is compared with it as a string, where a doubled slash would count
// as a difference.
const QString builtIcons = QDir::cleanPath(QStringLiteral(LUMITACK_BUILD_DIR "/share/icons"));
const QString fallbackPicture = QStringLiteral(LUMITACK_SOURCE_DIR "/resources/StatusIcon.png");

TEST(TrayIcons, TheBuildTreeHoldsBothLooksUnderTheirThemeNames) {
  const platform::TrayIcons icons(builtIcons);
  EXPECT_TRUE(icons.isThemed());
  EXPECT_EQ(icons.themePath(), builtIcons) << "not a data folder of the session: hosts are told";
  EXPECT_EQ(icons.name(false), QStringLiteral("com.lumitack.Remote"));
  EXPECT_EQ(icons.name(true), QStringLiteral("com.lumitack.Remote-active"));
  for (const bool highlighted : {false, true}) {
    QList<int> sizes;
    for (const QImage &image : icons.images(highlighted, fallbackPicture))
      sizes << image.width();
    // Compares the order as well as the widths.
    EXPECT_EQ(sizes, platform::TrayIcons::pixmapSizes()) << highlighted;
  }
  // value(1) gives a null image when the list is too short. Two null images are equal, so a
  // missing picture fails here too.
  EXPECT_NE(icons.images(false, QString()).value(1), icons.images(true, QString()).value(1)) << "two looks";
}

TEST(TrayIcons, TheXEmbedIconIsDrawnFromAPictureOfItsOwnSizeAtEachPixelRatio) {
  const QIcon icon = platform::TrayIcons(builtIcons).icon(false, fallbackPicture);
  for (const double ratio : {1.0, 1.5, 2.0}) {
    const QPixmap pixmap = icon.pixmap(QSize(22, 22), ratio);
    // At ratio 1.5 this asks for 33 by 33 device pixels.
    EXPECT_EQ(pixmap.size(), QSize(qRound(22 * ratio), qRound(22 * ratio))) << ratio << ": not blown up from 22 px";
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
  }
}

TEST(TrayIcons, WithoutTheThemeFolderThePictureStandsInAndNoNameIsGiven) {
  QTemporaryDir empty;
  const platform::TrayIcons icons(empty.path());
  EXPECT_FALSE(icons.isThemed());
  EXPECT_EQ(icons.themePath(), QString());
  EXPECT_EQ(icons.images(false, fallbackPicture).size(), platform::TrayIcons::pixmapSizes().size());
  EXPECT_FALSE(icons.icon(false, fallbackPicture).isNull());
  // With neither a theme nor a picture the list is empty, not filled with null images.
  EXPECT_TRUE(icons.images(false, QString()).isEmpty());
}

} // namespace
