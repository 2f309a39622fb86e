#pragma once

// Runs tests/core/plist_tool.py, Python's plistlib as an independent reader and writer.

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace testing_support {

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
