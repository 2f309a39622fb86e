#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::Controller;

namespace {

QString dataHome() { return QFile::decodeName(qgetenv("XDG_DATA_HOME")); }

// A fresh account has no data folder yet: the desktop's folder is made, and the code is kept.
TEST(OptionsHome, AFreshAccountWithoutADataFolderKeepsItsCode) {
  Controller ctl([](testing_support::BundleCopy &) { QDir(dataHome()).removeRecursively(); });
  ASSERT_TRUE(QFileInfo(ctl.home.optionsFolder()).isDir());
  EXPECT_EQ(QFileInfo(dataHome()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  QTest::keyClicks(ctl->freeboxCodeTextEdit()->qtWidget(), QStringLiteral("42"));
  EXPECT_TRUE(QFileInfo::exists(ctl.home.optionsFile()));
}

// A save cut short leaves a temporary copy of the code; the next start removes it and nothing else.
TEST(OptionsHome, StartUpRemovesTheLeftoversOfInterruptedSaves) {
  QStringList kept{QStringLiteral("useroptions.bak"), QStringLiteral(".other.AbCdEf")};
  Controller ctl([&kept](testing_support::BundleCopy &) {
    const QString folder = dataHome() + QStringLiteral("/Lumitack");
    QDir().mkpath(folder);
    for (const QString &name :
         QStringList{QStringLiteral(".useroptions.AbCdEf"), QStringLiteral(".useroptions.x1y2z3")} + kept) {
      QFile f(folder + QLatin1Char('/') + name);
      f.open(QIODevice::WriteOnly);
      f.write("<plist><dict><key>freeboxcode</key><string>secret</string></dict></plist>");
    }
  });
  const QStringList left =
      QDir(ctl.home.optionsFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, QStringList({QStringLiteral(".other.AbCdEf"), QStringLiteral("useroptions.bak")}));
}

} // namespace
