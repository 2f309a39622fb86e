#include "platform/foundation/PropertyList.h"
#include "tests/core/TestFiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using platform::MutableDictionary;
using testing_support::contents;
using testing_support::entries;
using testing_support::modeOf;

namespace {

// The last save that the saver reported complete, or -1.
long lastCompleteSave(const QByteArray &output) {
  const QList<QByteArray> lines = output.left(output.lastIndexOf('\n') + 1).split('\n');
  return lines.size() >= 2 ? lines[lines.size() - 2].toLong() : -1;
}

// A process that saves the options in a loop is killed at random moments. After every kill the
// file is whole and valid, and holds the last code saved or the one being saved.
TEST(OptionsCrash, AKillDuringASaveLeavesTheOldFileOrTheNewOne) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("useroptions"));
  {
    MutableDictionary start;
    start.setString(QStringLiteral("freeboxcode"), QStringLiteral("start"));
    start.setInteger(QStringLiteral("version"), 100);
    // A larger file takes longer to write: more kills land inside a write.
    start.setString(QStringLiteral("padding"), QString(16384, QLatin1Char('p')));
    ASSERT_TRUE(start.writeToFile(path, true));
  }
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delayUs(0, 4000);
  QString previousCode = QStringLiteral("start");
  int killedInsideAWrite = 0;
  // At least 200 rounds, and more where writes are quick beside the rest of a save (a tmpfs, a
  // sanitizer build) until enough kills landed inside one.
  constexpr int rounds = 200, maxRounds = 1000, insideWanted = 20;
  int round = 0;
  for (; round < rounds || (killedInsideAWrite <= insideWanted && round < maxRounds); ++round) {
    SCOPED_TRACE(round);
    const QString prefix = QStringLiteral("r%1").arg(round);
    QProcess saver;
    saver.start(QStringLiteral(LUMITACK_OPTIONS_SAVER), {path, prefix});
    ASSERT_TRUE(saver.waitForStarted(10000));
    // Once it is in its loop (one save reported), kill it somewhere.
    ASSERT_TRUE(saver.waitForReadyRead(10000));
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    saver.kill();
    ASSERT_TRUE(saver.waitForFinished(10000));
    ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit) << "it was still saving when killed";
    const long last = lastCompleteSave(saver.readAllStandardOutput());

    const QByteArray data = contents(path);
    const auto read = MutableDictionary::fromData(data);
    ASSERT_NE(read, nullptr) << "not a valid property list:\n" << data.toStdString();
    EXPECT_EQ(read->xmlData(), data) << "the file is whole";
    EXPECT_EQ(modeOf(path), 0600);
    const QString code = read->stringForKey(QStringLiteral("freeboxcode")).value_or(QString());
    const QString older = last < 0 ? previousCode : prefix + QStringLiteral("-%1").arg(last);
    const QString newer = prefix + QStringLiteral("-%1").arg(last + 1);
    ASSERT_TRUE(code == older || code == newer)
        << code.toStdString() << " is neither " << older.toStdString() << " nor " << newer.toStdString();
    previousCode = code;

    // A temporary file left by the kill shows that it hit a write in progress.
    const QStringList left = entries(dir.path()).filter(QRegularExpression(QStringLiteral("^\\.useroptions\\.")));
    killedInsideAWrite += int(!left.isEmpty());
    for (const QString &name : left)
      QFile::remove(dir.filePath(name));
    ASSERT_EQ(entries(dir.path()), QStringList{QStringLiteral("useroptions")});
  }
  RecordProperty("rounds", round);
  RecordProperty("killedInsideAWrite", killedInsideAWrite);
  EXPECT_GT(killedInsideAWrite, insideWanted) << "the kills must land inside writes for the test to mean anything";
}

} // namespace
