// The fault matrix: every way the box or the network can fail, with no key and with five keys
// waiting. Whatever happens, the sender reaches idle within its bound, the next key goes out at
// once, memory stays bounded, and no log or stderr line shows the code.

#include "remote/RemoteRequest.h"
#include "tests/remote/PythonServer.h"
#include "tests/support/FakeBox.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

using testing_support::refusedHost;

using testing_support::Controller;
using testing_support::FakeBox;
using testing_support::PythonServer;
using testing_support::waitFor;

// Delimiters, a space and letters outside ASCII: the code in every form it can take in a line.
const QString kCode = QString::fromUtf8("Fm3 #&=+%é-81");

// Sends everything written to stderr to a file for the whole program, so each test can read what
// it added; the file goes back to stderr at the end.
class StderrToFile final : public testing::Environment {
public:
  void SetUp() override {
    file_.open();
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
  }
  void TearDown() override {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    QFile all(file_.fileName());
    all.open(QIODevice::ReadOnly);
    const QByteArray text = all.readAll();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
  }
  // What stderr received since the last call.
  static QByteArray takeNew() {
    std::fflush(stderr);
    QFile all(instance->file_.fileName());
    all.open(QIODevice::ReadOnly);
    all.seek(instance->read_);
    const QByteArray text = all.readAll();
    instance->read_ += text.size();
    return text;
  }
  static StderrToFile *instance;

private:
  QTemporaryFile file_;
  int saved_ = -1;
  qint64 read_ = 0;
};
StderrToFile *StderrToFile::instance = static_cast<StderrToFile *>(testing::AddGlobalTestEnvironment(new StderrToFile));

// Kilobytes of /proc/self/status under `field` (VmRSS, VmHWM).
qint64 statusKb(const char *field) {
  QFile status(QStringLiteral("/proc/self/status"));
  status.open(QIODevice::ReadOnly);
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').first().toLongLong();
  return -1;
}

// Starts a new peak: VmHWM becomes the present VmRSS.
void resetPeakMemory() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
}

enum class Where { Box, ResetServer, Refused, Unresolvable };

struct Fault {
  const char *name;
  QString answer; // the fake box's answer to the first request (see fakebox --help)
  Where where;
  char outcome;     // 'E' empty answer, the queue goes on; 'B' a body, 'X' an error: the queue goes
  int minMs, maxMs; // time from the first key to idle
};

struct Case {
  Fault fault;
  int waiting; // keys queued behind the first
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.fault.name << " with " << c.waiting << " waiting"; }

const Fault kFaults[] = {
    {"EmptyOk", QStringLiteral("ok"), Where::Box, 'E', 0, 1000},
    {"OkWithBody", QStringLiteral("body=<p>busy</p>"), Where::Box, 'B', 0, 1000},
    {"ForbiddenHtml", QStringLiteral("status=403 body=<html><body><h1>403 Forbidden</h1></body></html>"), Where::Box,
     'B', 0, 1000},
    {"ServerErrorEmpty", QStringLiteral("status=500"), Where::Box, 'E', 0, 1000},
    {"NeverAnswers", QStringLiteral("none"), Where::Box, 'X', 1900, 3000},
    {"TricklesForever", QStringLiteral("trickle=300"), Where::Box, 'X', 4900, 6500},
    {"HundredMegabyteBody", QStringLiteral("huge=104857600"), Where::Box, 'B', 0, 2000},
    {"ResetMidBody", QString(), Where::ResetServer, 'X', 0, 1000},
    {"ConnectionRefused", QString(), Where::Refused, 'X', 0, 1000},
    {"UnresolvableHost", QString(), Where::Unresolvable, 'X', 0, 2500},
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Fault &f : kFaults)
    for (const int waiting : {0, 5})
      cases.push_back({f, waiting});
  return cases;
}

// The sender's lines in short: "L key" for a launch with the masked code, "E" for no data, "X" for
// an error, "B" for a logged body; "?" for a launch line that does not mask the code.
QStringList outcomes(const QStringList &lines) {
  QStringList out;
  for (const QString &line : lines) {
    if (line.startsWith(QLatin1String("Launch request "))) {
      const qsizetype key = line.indexOf(QLatin1String("&key="));
      out << (line.contains(QLatin1String("?code=********&key=")) ? QStringLiteral("L ") + line.mid(key + 5)
                                                                  : QStringLiteral("?"));
    } else if (line == QLatin1String("Server sent no data")) {
      out << QStringLiteral("E");
    } else if (line.startsWith(QLatin1String("Error = "))) {
      out << QStringLiteral("X");
    } else {
      out << QStringLiteral("B");
    }
  }
  return out;
}

bool showsCode(const QString &text) {
  return text.contains(kCode, Qt::CaseInsensitive) ||
         text.contains(remote::percentEncodeQueryValue(kCode), Qt::CaseInsensitive);
}

class Faults : public testing::TestWithParam<Case> {};

TEST_P(Faults, SenderRecoversAtOnce) {
  const Fault &f = GetParam().fault;
  const int waiting = GetParam().waiting;
  FakeBox box(f.answer.isEmpty() ? QStringList{} : QStringList{f.answer}, kCode);
  ASSERT_TRUE(box.isRunning());
  std::optional<PythonServer> resetServer;
  QString host;
  switch (f.where) {
  case Where::Box:
    host = box.host();
    break;
  case Where::ResetServer:
    resetServer.emplace(QStringLiteral("reset_server.py"));
    ASSERT_TRUE(resetServer->isRunning());
    host = resetServer->host();
    break;
  case Where::Refused:
    host = refusedHost();
    break;
  case Where::Unresolvable:
    host = QStringLiteral("lumitack-box.invalid");
    break;
  }
  Controller ctl([&](testing_support::BundleCopy &b) { b.setRemoteControlHost(host); });
  ctl->options()->setString(QStringLiteral("freeboxcode"), kCode);
  ctl.log.lines.clear();
  StderrToFile::takeNew();
  const auto idle = [&] { return !ctl->currentCommand() && ctl->pendingCommands()->isEmpty(); };
  const qint64 rssBefore = statusKb("VmRSS:");
  resetPeakMemory();

  QStringList keys;
  for (int i = 0; i <= waiting; ++i)
    keys << QString::number(i);
  QElapsedTimer clock;
  clock.start();
  for (const QString &key : keys)
    ctl->sendFreeboxCommand(key);
  ASSERT_TRUE(waitFor(idle, f.maxMs + 3000)) << "still sending";
  const qint64 elapsed = clock.elapsed();
  EXPECT_GE(elapsed, f.minMs);
  EXPECT_LE(elapsed, f.maxMs);

  QStringList expected;
  if (f.outcome == 'E') {
    for (const QString &key : keys)
      expected << QStringLiteral("L ") + key << QStringLiteral("E");
  } else {
    expected << QStringLiteral("L 0") << QString(QLatin1Char(f.outcome));
  }
  EXPECT_EQ(outcomes(ctl.log.lines), expected);

  // The next key goes out at once, as from a fresh start, and is answered.
  const qsizetype before = ctl.log.lines.size();
  ctl->sendFreeboxCommand(QStringLiteral("ok"));
  EXPECT_EQ(outcomes(ctl.log.lines.mid(before)), QStringList{"L ok"});
  ASSERT_TRUE(waitFor(idle, 3000));
  const bool reachable = f.where == Where::Box || f.where == Where::ResetServer;
  EXPECT_EQ(outcomes(ctl.log.lines.mid(before)), (QStringList{"L ok", reachable ? "E" : "X"}));

  // A body of any size costs no more than the prefix that is kept.
  const qint64 peak = statusKb("VmHWM:");
  EXPECT_LT(peak - rssBefore, 48 * 1024) << "peak " << peak << " kB, before " << rssBefore << " kB";

  const QString err = QString::fromUtf8(StderrToFile::takeNew());
  EXPECT_FALSE(showsCode(err)) << err.toStdString();
  for (const QString &line : ctl.log.lines)
    EXPECT_FALSE(showsCode(line)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Matrix, Faults, testing::ValuesIn(allCases()), [](const auto &info) {
  return std::string(info.param.fault.name) + "_" + std::to_string(info.param.waiting) + "Waiting";
});

} // namespace
