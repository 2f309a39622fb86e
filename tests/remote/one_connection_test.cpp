// One connection per key: a box that resets the connection, at whatever moment, gets exactly one
// connection for the key; the reset is an error for that key and the keys waiting behind it are
// dropped, as for any error. Nothing is sent again.

#include "tests/remote/PythonServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::Controller;
using testing_support::PythonServer;
using testing_support::waitFor;

struct ResetCase {
  const char *name;
  const char *ways; // how the box meets each connection, in order (see reset_box.py)
  // The test holds its event loop until the box has reset: the reset reaches the socket before the
  // app has seen the connection made.
  bool resetBeforeConnectSeen;
  bool byName; // "localhost:PORT": the address comes from a lookup
  QStringList lines;
};

void PrintTo(const ResetCase &c, std::ostream *os) { *os << c.name; }

// The sender's lines in short, one string: "L key", "E" for no data, "X" for an error.
std::string shortLines(const QStringList &lines) {
  QStringList out;
  for (const QString &line : lines) {
    if (line.startsWith(QLatin1String("Launch request ")))
      out << QStringLiteral("L ") + line.mid(line.lastIndexOf(QLatin1Char('=')) + 1);
    else if (line == QLatin1String("Server sent no data"))
      out << QStringLiteral("E");
    else if (line.startsWith(QLatin1String("Error = ")))
      out << QStringLiteral("X");
    else
      out << line;
  }
  return out.join(QLatin1String(" | ")).toStdString();
}

class OneConnectionPerKey : public testing::TestWithParam<ResetCase> {};

TEST_P(OneConnectionPerKey, ResetIsAnErrorAndNeverRetried) {
  const ResetCase &c = GetParam();
  PythonServer box(QStringLiteral("reset_box.py"), {QString::fromLatin1(c.ways) + QStringLiteral(",ok")});
  ASSERT_TRUE(box.isRunning());
  QString host = box.host();
  if (c.byName)
    host.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
  Controller ctl([&](testing_support::BundleCopy &b) { b.setRemoteControlHost(host); });
  ctl->options()->setString(QStringLiteral("freeboxcode"), QStringLiteral("1234"));
  ctl.log.lines.clear();
  const auto idle = [&] { return !ctl->currentCommand() && ctl->pendingCommands()->isEmpty(); };

  for (const char *key : {"vol_inc", "1", "2"})
    ctl->sendFreeboxCommand(QString::fromLatin1(key));
  if (c.resetBeforeConnectSeen)
    ASSERT_TRUE(box.blockUntilOutput("connection 1 "));
  ASSERT_TRUE(waitFor(idle));
  EXPECT_EQ(shortLines(ctl.log.lines), c.lines.join(QLatin1String(" | ")).toStdString());

  // The next key opens the second connection, which the box answers: had the first key been
  // tried again, it would have taken that one.
  ctl->sendFreeboxCommand(QStringLiteral("ok"));
  ASSERT_TRUE(waitFor(idle));
  ASSERT_TRUE(waitFor([&] { return box.output().contains("connection 2 "); }));
  EXPECT_EQ(shortLines(ctl.log.lines.mid(c.lines.size())), "L ok | E");
  const QByteArray firstWay = QByteArray("connection 1 ") + QByteArray(c.ways).split(',').first() + '\n';
  EXPECT_EQ(box.output().toStdString(), (firstWay + "connection 2 ok\n").toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Resets, OneConnectionPerKey,
    testing::Values(ResetCase{"OnAcceptBeforeTheConnectionIsSeen", "accept", true, false, {"L vol_inc", "X"}},
                    ResetCase{"OnAcceptAfterTheConnectionIsSeen", "accept", false, false, {"L vol_inc", "X"}},
                    ResetCase{"OnAcceptWithAHostName", "accept", false, true, {"L vol_inc", "X"}},
                    ResetCase{"AfterTheRequestBeforeAnswering", "request", false, false, {"L vol_inc", "X"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
