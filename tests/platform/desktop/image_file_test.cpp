/*
 * Checks that pictures are recognised by their content rather than their file name, both through
 * platform::Image and through platform::readImageFile. One test compares the process's memory map
 * before and after reading a PNG, so it depends on running before anything else reads a picture.
 * The other writes small files to a temporary directory and reads each back both ways.
 */
#include "platform/desktop/Graphics.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString statusPicture = QStringLiteral(LUMITACK_SOURCE_DIR "/resources/StatusIcon.png");

// Linux lists the files mapped into the process here, shared libraries included, and Qt keeps its
// image plugins in a directory named imageformats, so a loaded plugin shows up by its path.
bool imagePluginLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// This program's first test: no picture has been read before it, so no plugin is loaded yet.
TEST(ImageFile, APngIsReadWithoutLoadingAnyImagePlugin) {
  ASSERT_FALSE(imagePluginLoaded());
  const platform::Image image(statusPicture);
  EXPECT_TRUE(image.isValid());
  EXPECT_FALSE(platform::readImageFile(statusPicture).isNull());
  EXPECT_FALSE(imagePluginLoaded()) << "Qt asked every plugin whether it reads a PNG";
}

TEST(ImageFile, AFileIsReadForWhatItHoldsWhateverItsName) {
  QTemporaryDir dir;
  QImage picture(5, 3, QImage::Format_RGB32);
  picture.fill(Qt::red);
  struct Case {
    const char *name;
    const char *format; // what is written under that name; none for bytes that are no picture
    bool readable;
  };
  const Case cases[] =
      {
          {"png.png", "PNG", true},        {"upper.PNG", "PNG", true},
          {"bmp-named.png", "BMP", true}, // not a PNG: read as Qt guesses, as before
          {"no-suffix", "PNG", true},      {"ppm.ppm", "PPM", true},
          {"garbage.png", nullptr, false}, {"empty.png", "", false},
      };
  for (const Case &c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A null format writes plain text, an empty one leaves a file of zero bytes, and any other
    // names the encoder.
    if (!c.format)
      file.write("not a picture at all");
    else if (*c.format)
      ASSERT_TRUE(picture.save(&file, c.format)) << c.name;
    file.close();
    const platform::Image image(path);
    EXPECT_EQ(image.isValid(), c.readable) << c.name;
    const QImage read = platform::readImageFile(path);
    EXPECT_EQ(!read.isNull(), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(image.size().width(), 5) << c.name;
      EXPECT_EQ(read.size(), QSize(5, 3)) << c.name;
      // The middle pixel of 5 by 3; PNG, BMP and PPM are lossless, so the red must match exactly.
      EXPECT_EQ(read.pixelColor(2, 1), QColor(Qt::red)) << c.name;
    }
  }
  EXPECT_FALSE(platform::Image(dir.filePath(QStringLiteral("missing.png"))).isValid());
  EXPECT_FALSE(platform::Image(QString()).isValid());
}

} // namespace
