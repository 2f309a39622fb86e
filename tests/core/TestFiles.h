#pragma once

// Files for the tests of the options file: reading and writing them directly, and
// tests/core/plist_tool.py, Python's plistlib as an independent reader and writer.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace testing_support {

inline void writeFile(const QString &path, const QByteArray &data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(data);
}

inline QByteArray contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The access bits of what stands at the path itself, not following a link (-1: nothing).
inline int modeOf(const QString &path) {
  struct stat st {};
  return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every name in a folder, hidden ones included, sorted.
inline QStringList entries(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs one command of the tool; a failure carries what the tool printed.
inline ::testing::AssertionResult plistTool(const QStringList &arguments) {
  QProcess python;
  python.setProcessChannelMode(QProcess::MergedChannels);
  python.start(QStringLiteral("python3"),
               QStringList{QStringLiteral(LUMITACK_SOURCE_DIR "/tests/core/plist_tool.py")} + arguments);
  if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    return ::testing::AssertionFailure() << "plist_tool.py " << arguments.join(QLatin1Char(' ')).toStdString() << ":\n"
                                         << python.readAll().toStdString();
  return ::testing::AssertionSuccess();
}

} // namespace testing_support
