/*
 * Sends remote-control keys through a real controller to a fake box that plays scripted answers,
 * and compares what was logged, what the box received and how long it took. The box is started
 * first, because its address is written into the bundle copy from which the controller is made. A
 * scenario sends its keys in one go, waits until the sender is idle, then sends one more key to
 * show that it has recovered. The teardown searches stderr and the log for the codes. A second
 * suite has the box echo the code in encoded forms and expects it masked in the logged body.
 */
#include "remote/RemoteRequest.h"
#include "tests/support/FakeBox.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

using testing_support::refusedHost;

using testing_support::BoxRequest;
using testing_support::Controller;
using testing_support::FakeBox;
using testing_support::waitFor;

const QString kCode = QStringLiteral("Kq7-secret-81x");
const QString kOtherCode = QStringLiteral("Zt4-other-66w");
// Left unencoded in a URL, the & would begin another pair and the # would end the query. The last
// letters lie outside ASCII, and ĉ and € outside Latin-1 too.
const QString kOddCode = QString::fromUtf8("a&b=c#d e ĉé€");

// Everything the test program writes to stderr while it lives; echoed back at the end.
class StderrCapture {
public:
  StderrCapture() {
    file_.open();
    // Text still in the buffer was written before the capture and must go to the real stderr, so
    // it is flushed before the descriptor is switched.
    std::fflush(stderr);
    // Keeps the real stderr open under another number. A value of 0 or more also tells `release`
    // that the capture is still on.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
  }
  // Puts stderr back even when nobody called `release`. After an earlier call this does nothing
  // more.
  ~StderrCapture() { release(); }
  QByteArray release() {
    if (saved_ >= 0) {
      // Pushes buffered text into the file while stderr still points there; later it would go past
      // the capture.
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      // The duplicated descriptor shares its position with the file, which stands after the last
      // write, so reading has to go back to the start.
      file_.seek(0);
      text_ = file_.readAll();
      // Hands the captured text on to the real stderr, so that messages printed during the test
      // are not lost.
      std::fwrite(text_.constData(), 1, size_t(text_.size()), stderr);
    }
    return text_;
  }

private:
  QTemporaryFile file_;
  int saved_ = -1;
  QByteArray text_;
};

// Where the requests go.
enum class Host { Box, Refused, Unresolvable, Unset };

// The sender's log lines in short: "L key" for a launch line with the masked URL, "E" for "Server
// sent no data", "X" for an error, "B text" for a logged body.
QStringList shortLines(const QStringList &lines, const QString &host) {
  // The mask is part of the prefix being matched. A launch line that showed the code, or had
  // another host or path, would come out as "B ..." and fail the comparison. An empty code is
  // expected to appear as the eight asterisks too.
  const QString launch =
      QStringLiteral("Launch request http://") + host + QStringLiteral("/pub/remote_control?code=********&key=");
  QStringList out;
  for (const QString &line : lines) {
    if (line.startsWith(launch))
      out << QStringLiteral("L ") + line.mid(launch.size());
    else if (line == QLatin1String("Server sent no data"))
      out << QStringLiteral("E");
    else if (line.startsWith(QLatin1String("Error = ")))
      out << QStringLiteral("X");
    else
      out << QStringLiteral("B ") + line;
  }
  return out;
}

// The code in any form (as typed, percent-encoded in either case) anywhere in the text.
bool showsCode(const QString &text, const QString &code) {
  // Ignoring case covers both %c3 and %C3 with one search. The code must not be empty, as an empty
  // string is found in any text.
  return text.contains(code, Qt::CaseInsensitive) ||
         text.contains(remote::percentEncodeQueryValue(code), Qt::CaseInsensitive);
}

// The \\x0a at the end is the page's newline as the log escapes it, four visible characters.
const QString kForbiddenPage =
    QStringLiteral("B <html><head><title>403 Forbidden</title></head><body><h1>403 Forbidden</h1></body></html>\\x0a");

// Rows are filled by position, so a row that sets a late field such as minMs has to repeat the
// defaults of those before it.
struct Scenario {
  const char *name;
  QStringList answers; // the box's answers, in order (see fakebox --help)
  QStringList keys;    // sent one after the other, at once
  QStringList lines;   // the sender's log lines, in short
  // Without the "ok" key that the test sends afterwards; the test adds that itself when the
  // requests go to the box.
  QStringList boxKeys; // what the box receives, in order
  Host host = Host::Box;
  QString code = kCode;    // stored in the options
  QString boxCode = kCode; // the box's right code
  int minMs = 0;           // time from the first key until idle
  int maxMs = 10000;
  // Turns on the check of how much of the body the box got rid of before its connection closed.
  bool hugeBody = false;
  // After idle the next key goes at once; its outcome.
  QString followUp = QStringLiteral("E");
};

// Found by googletest when it prints a parameter, so its messages show the scenario's name and not
// the bytes of the struct.
void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

// Repeats the whole list, not its items: {"L vol_inc", "E"} taken 5 times gives ten lines in
// alternation.
QStringList repeated(const QStringList &part, int times) {
  QStringList out;
  for (int i = 0; i < times; ++i)
    out << part;
  return out;
}

class CommandSender : public testing::TestWithParam<Scenario> {
protected:
  void TearDown() override {
    // No log line and nothing on stderr shows a remote code.
    const QString err = QString::fromUtf8(stderr_.release());
    // All three codes are searched for, whichever one the test used. The empty code of one
    // scenario is not among them, since it would match any text.
    for (const QString &code : {kCode, kOtherCode, kOddCode}) {
      EXPECT_FALSE(showsCode(err, code)) << "stderr shows the code";
      if (ctl_)
        for (const QString &line : ctl_->log.lines)
          EXPECT_FALSE(showsCode(line, code)) << line.toStdString();
    }
    // Destroyed after the loop above, which still reads its log.
    ctl_.reset();
  }

  // The host goes in while the bundle copy is prepared, the code through the options of the
  // finished controller. The lines logged up to then are cleared, so the first line a test sees is
  // its own first launch.
  void start(const Scenario &s, const QString &host) {
    ctl_ = std::make_unique<Controller>([&](testing_support::BundleCopy &b) { b.setRemoteControlHost(host); });
    (*ctl_)->options()->setString(QStringLiteral("freeboxcode"), s.code);
    ctl_->log.lines.clear();
  }
  // Both conditions are needed for "nothing left to do", but they do not mean that each key was
  // sent: after a body or an error the waiting keys are dropped and the sender is idle as well.
  bool idle() { return !(*ctl_)->currentCommand() && (*ctl_)->pendingCommands()->isEmpty(); }

  // Declared before the controller, so the capture is already on when the controller is created
  // and outlasts it.
  StderrCapture stderr_;
  std::unique_ptr<Controller> ctl_;
};

TEST_P(CommandSender, SendsOneKeyAtATimeAndReadsTheAnswer) {
  const Scenario &s = GetParam();
  FakeBox box(s.answers, s.boxCode);
  ASSERT_TRUE(box.isRunning());
  // The box runs even when the requests go elsewhere, which lets the test check that none of them
  // reached it. Names under .invalid are reserved and do not resolve; the unset host is a null
  // string.
  const QString host = s.host == Host::Box            ? box.host()
                       : s.host == Host::Refused      ? refusedHost()
                       : s.host == Host::Unresolvable ? QStringLiteral("lumitack-box.invalid")
                                                      : QString();
  start(s, host);
  AppDelegate &ctl = **ctl_;

  QElapsedTimer clock;
  clock.start();
  // The event loop does not run between these calls and the checks below, so no answer can have
  // been handled yet and the state seen is exact: one key in flight, the others queued.
  for (const QString &key : s.keys)
    ctl.sendFreeboxCommand(key);
  // The first key is in flight and its request logged; the others wait in order.
  ASSERT_EQ(ctl.currentCommand(), s.keys.first());
  EXPECT_EQ(*ctl.pendingCommands(), s.keys.mid(1));
  EXPECT_EQ(shortLines(ctl_->log.lines, host), QStringList{"L " + s.keys.first()});

  // Waits two seconds beyond the limit, so a run that is a little too slow fails below with its
  // time instead of just "still sending".
  ASSERT_TRUE(waitFor([&] { return idle(); }, s.maxMs + 2000)) << "still sending";
  const qint64 elapsed = clock.elapsed();
  EXPECT_GE(elapsed, s.minMs);
  EXPECT_LE(elapsed, s.maxMs);
  EXPECT_EQ(shortLines(ctl_->log.lines, host), s.lines);

  // After any outcome the next key goes at once, as from a fresh start.
  const qsizetype before = ctl_->log.lines.size();
  // Shows that no outcome leaves the sender stuck or holding old keys. Just the lines from
  // `before` on are compared, so a late line of the first part would show up here.
  ctl.sendFreeboxCommand(QStringLiteral("ok"));
  EXPECT_EQ(shortLines(ctl_->log.lines.mid(before), host), QStringList{"L ok"});
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(shortLines(ctl_->log.lines.mid(before), host), (QStringList{"L ok", s.followUp}));

  // What the box saw: each request whole, exactly two pairs, each one sent only after the
  // answer to the one before.
  const QList<BoxRequest> requests = box.requests();
  QStringList boxKeys = s.boxKeys;
  if (s.host == Host::Box)
    boxKeys << QStringLiteral("ok");
  EXPECT_EQ(box.keys(), boxKeys);
  for (qsizetype i = 0; i < requests.size(); ++i) {
    const BoxRequest &r = requests[i];
    EXPECT_EQ(r.method, QLatin1String("GET"));
    EXPECT_EQ(r.path, QLatin1String("/pub/remote_control"));
    // Compares the decoded pairs with their order and number, so a code split at its & or cut at
    // its # would not match.
    EXPECT_EQ(r.pairs, (QList<QPair<QString, QString>>{{"code", s.code}, {"key", r.key}}));
    // A request that got no answer has no time to compare with and is passed over.
    if (i > 0 && requests[i - 1].answeredMs)
      EXPECT_GE(r.atMs, *requests[i - 1].answeredMs)
          << "request " << i << " went out before the answer to the one before";
  }
  if (s.hugeBody) {
    // Reading stopped at the kept prefix: the box could not send the rest.
    ASSERT_TRUE(waitFor([&] { return !box.closedConnections().isEmpty(); }));
    // 256 << 20 is 268435456, a sixteenth of the 4294967296 that the scenario asks the box for.
    EXPECT_LT(box.closedConnections().first().second, qint64(256) << 20);
  }
}

// The delay keeps the first key in flight while the rest are queued. The channel scenario uses
// three of the five answers.
const QStringList kEmptyAfterDelay = repeated({"delay=80 ok"}, 5);

// The rows pin down when the queue goes on. An answer without a body lets the next key go whatever
// its status, here 302, 404 and 500; a body, even with status 200, or an error drops the waiting
// keys. So "up", "down", "left" answered by "busy" reach the box as "up" alone. After a reset
// "power" must stand once in the box's list, as a resend would add a second. An answer that keeps
// trickling is also ended, between 4500 and 7500 ms.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, CommandSender,
    testing::Values(
        Scenario{"OneKeyEmptyAnswer", {}, {"vol_inc"}, {"L vol_inc", "E"}, {"vol_inc"}},
        Scenario{"FiveQuickVolumeUps", kEmptyAfterDelay, repeated({"vol_inc"}, 5), repeated({"L vol_inc", "E"}, 5),
                 repeated({"vol_inc"}, 5)},
        Scenario{"ChannelHundredEqualKeysNotMerged",
                 kEmptyAfterDelay,
                 {"1", "0", "0"},
                 {"L 1", "E", "L 0", "E", "L 0", "E"},
                 {"1", "0", "0"}},
        Scenario{
            "BodyDropsTheWaitingKeys", {"delay=100 body=busy"}, {"up", "down", "left"}, {"L up", "B busy"}, {"up"}},
        Scenario{"OkWithBodyDrops",
                 {"delay=50 status=200 body=<p>hello</p>"},
                 {"play", "rec"},
                 {"L play", "B <p>hello</p>"},
                 {"play"}},
        Scenario{"NotFoundWithoutBodyGoesOn",
                 {"delay=50 status=404", "status=404"},
                 {"red", "green"},
                 {"L red", "E", "L green", "E"},
                 {"red", "green"}},
        Scenario{"ServerErrorWithoutBodyGoesOn",
                 {"delay=50 status=500", "status=500 chunked"},
                 {"blue", "yellow"},
                 {"L blue", "E", "L yellow", "E"},
                 {"blue", "yellow"}},
        Scenario{"RedirectIsNotFollowed",
                 {"delay=50 status=302 location=/elsewhere?key=power"},
                 {"home", "av"},
                 {"L home", "E", "L av", "E"},
                 {"home", "av"}},
        Scenario{"WrongCodeGetsTheForbiddenPage",
                 {},
                 {"mute", "mute"},
                 {"L mute", kForbiddenPage},
                 {"mute"},
                 Host::Box,
                 kCode,
                 kOtherCode,
                 0,
                 10000,
                 false,
                 kForbiddenPage},
        Scenario{"BodyThatIsNotAscii", {"hex=c3a9ff0a41"}, {"ok", "ok"}, {"L ok", "B \\xc3\\xa9\\xff\\x0aA"}, {"ok"}},
        // UTF-16 or binary: the code could be in it in a form no masking sees.
        Scenario{"BodyThatIsNotTextIsNotShown",
                 {"status=403 hex=4b0071003700"},
                 {"ok", "ok"},
                 {"L ok", "B Server sent 6 bytes that are not text (status 403)"},
                 {"ok"}},
        Scenario{"BodyEchoingTheCodeIsMasked",
                 {"body=Cannot GET /pub/remote_control?code=" + kCode + "&key=up"},
                 {"up"},
                 {"L up", "B Cannot GET /pub/remote_control?code=********&key=up"},
                 {"up"}},
        Scenario{"CodeWithDelimitersArrivesWhole",
                 {},
                 {"vol_dec", "vol_dec"},
                 {"L vol_dec", "E", "L vol_dec", "E"},
                 {"vol_dec", "vol_dec"},
                 Host::Box,
                 kOddCode,
                 kOddCode},
        Scenario{"EmptyCodeIsSent", {}, {"fwd"}, {"L fwd", "E"}, {"fwd"}, Host::Box, "", ""},
        Scenario{"NoAnswerTimesOutAndDropsTheQueue",
                 {"none"},
                 {"1", "2", "3"},
                 {"L 1", "X"},
                 {"1"},
                 Host::Box,
                 kCode,
                 kCode,
                 1950,
                 3500},
        Scenario{"TricklingBodyEndsAtTheCap",
                 {"trickle=300"},
                 {"1", "2"},
                 {"L 1", "X"},
                 {"1"},
                 Host::Box,
                 kCode,
                 kCode,
                 4500,
                 7500},
        Scenario{"HugeBodyKeepsAPrefix",
                 {"huge=4294967296"},
                 {"fwd", "bwd"},
                 {"L fwd", "B " + QString(int(remote::kMaximumBodyLength), QLatin1Char('x'))},
                 {"fwd"},
                 Host::Box,
                 kCode,
                 kCode,
                 0,
                 5000,
                 true},
        Scenario{"ResetIsAnErrorAndNotResent", {"reset"}, {"power", "av"}, {"L power", "X"}, {"power"}},
        Scenario{"CloseWithoutAnswerIsAnError", {"close"}, {"power", "av"}, {"L power", "X"}, {"power"}},
        Scenario{
            "ConnectionRefused", {}, {"1", "2"}, {"L 1", "X"}, {}, Host::Refused, kCode, kCode, 0, 10000, false, "X"},
        Scenario{
            "HostSettingMissing", {}, {"1", "2"}, {"L 1", "X"}, {}, Host::Unset, kCode, kCode, 0, 10000, false, "X"},
        Scenario{"UnresolvableHost",
                 {},
                 {"1", "2"},
                 {"L 1", "X"},
                 {},
                 Host::Unresolvable,
                 kCode,
                 kCode,
                 0,
                 10000,
                 false,
                 "X"}),
    [](const auto &info) { return std::string(info.param.name); });

// A code changed while keys wait applies to every request built after the change.
TEST_F(CommandSender, CodeChangedWhileKeysWait) {
  // The 300 ms leave time to change the code while the first key waits for its answer and the
  // other two are queued.
  FakeBox box({"delay=300 ok", "ok", "ok"}, kCode);
  ASSERT_TRUE(box.isRunning());
  // Filled in just because `start` takes the code from it, the default kCode.
  Scenario s{"", {}, {}, {}, {}};
  start(s, box.host());
  AppDelegate &ctl = **ctl_;
  for (const char *key : {"1", "2", "3"})
    ctl.sendFreeboxCommand(QString::fromLatin1(key));
  // The first request must have arrived before the code changes, otherwise it might still be built
  // with the new one.
  ASSERT_TRUE(box.waitForRequests(1));
  ctl.options()->setString(QStringLiteral("freeboxcode"), kOtherCode);
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  QStringList codes;
  for (const BoxRequest &r : box.requests())
    codes << r.code;
  // The first request keeps the code it was built with, and both waiting keys take the new one, so
  // the code is read when a request is built and not when its key is queued. The scripted "ok"
  // answers come back empty even for the code that is not the box's own.
  EXPECT_EQ(codes, (QStringList{kCode, kOtherCode, kOtherCode}));
  EXPECT_EQ(shortLines(ctl_->log.lines, box.host()), (QStringList{"L 1", "E", "L 2", "E", "L 3", "E"}));
}

// A refused answer that echoes the code in another form: its body is logged with the code
// masked, whatever the form.
struct Echo {
  const char *name;
  QString answer; // the box's answer (see fakebox --help)
  QString logged; // the body's log line
};

void PrintTo(const Echo &e, std::ostream *os) { *os << e.name; }

class EchoForms : public testing::TestWithParam<Echo> {};

// Picked so that the encodings differ: é has a one-byte and a two-byte form, the space can be a
// plus, and the & has to be escaped in URLs and HTML.
const QString kEchoCode = QString::fromUtf8("é 1&x");

TEST_P(EchoForms, BodyIsLoggedWithTheCodeMasked) {
  FakeBox box({GetParam().answer}, kEchoCode);
  ASSERT_TRUE(box.isRunning());
  Controller ctl([&](testing_support::BundleCopy &b) { b.setRemoteControlHost(box.host()); });
  ctl->options()->setString(QStringLiteral("freeboxcode"), kEchoCode);
  ctl.log.lines.clear();
  ctl->sendFreeboxCommand(QStringLiteral("up"));
  ASSERT_TRUE(waitFor([&] { return !ctl->currentCommand(); }));
  // One launch line and one body line. Stopping here on any other count also keeps `last` from
  // being called on an empty list.
  ASSERT_EQ(ctl.log.lines.size(), 2);
  EXPECT_EQ(ctl.log.lines.last(), GetParam().logged);
}

// The hex row is the bytes 3c, e9, 20, 31, 26, 78: a "<" followed by the code in Latin-1, hence
// "<********". In the double percent row %25C3 decodes to %C3, and that to the first byte of é, so
// the code appears after two passes.
INSTANTIATE_TEST_SUITE_P(
    Forms, EchoForms,
    testing::Values(Echo{"FormEncoded", "status=403 body=code=%C3%A9+1%26x", "code=********"},
                    Echo{"HtmlDecimal", "status=403 body=<p>&#233;&#32;&#49;&#38;&#120;</p>", "<p>********</p>"},
                    Echo{"HtmlHexAndNamed", "status=403 body=<p>&eacute;&#x20;1&amp;&#X78;</p>", "<p>********</p>"},
                    Echo{"JsonEscapes", R"(status=403 body={"code":"\u00e9\u00201\u0026x"})", R"({"code":"********"})"},
                    Echo{"Latin1", "status=403 hex=3ce920312678", "<********"},
                    Echo{"DoublePercent", "status=403 body=code=%25C3%25A9%25201%2526x", "code=********"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
