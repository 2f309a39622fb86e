#pragma once

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

namespace testing_support {

// One of the small Python servers beside these tests, on loopback for one test. Its first line
// on stdout is "listening on 127.0.0.1:PORT"; it ends when its stdin closes, so it goes with the
// test even when the test crashes.
class PythonServer {
public:
  explicit PythonServer(const QString &script, const QStringList &arguments = {}) {
    process_.setProgram(QStringLiteral("python3"));
    process_.setArguments(QStringList{QStringLiteral(LUMITACK_SOURCE_DIR "/tests/remote/") + script} + arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start();
    if (!process_.waitForStarted())
      return;
    waitFor([&] { return process_.canReadLine() || process_.state() != QProcess::Running; }, 10000);
    const QByteArray first = process_.readLine().trimmed();
    if (first.startsWith("listening on "))
      host_ = QString::fromLatin1(first.mid(13));
  }
  ~PythonServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(2000))
      process_.kill();
    process_.waitForFinished();
  }
  PythonServer(const PythonServer &) = delete;
  PythonServer &operator=(const PythonServer &) = delete;

  bool isRunning() const { return !host_.isEmpty(); }
  // The value for the bundle setting "remoteControlHost".
  const QString &host() const { return host_; }
  // What the server printed after its first line, so far.
  QByteArray output() {
    output_ += process_.readAllStandardOutput();
    return output_;
  }
  // Blocks until the server has printed `text`, without running the event loop: the test's own
  // sockets see nothing meanwhile.
  bool blockUntilOutput(const QByteArray &text, int timeoutMs = 5000) {
    while (!output().contains(text))
      if (!process_.waitForReadyRead(timeoutMs))
        return false;
    return true;
  }

private:
  QProcess process_;
  QString host_;
  QByteArray output_;
};

} // namespace testing_support
