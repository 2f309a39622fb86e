/*
 * Checks how a log line is formatted and which sink then gets it. The cases first compare
 * formatLogLine's result directly, then send lines through log() to a sink put in place with
 * setLogSink, and last set SyslogSink against a real datagram socket and a redirected stderr.
 * Sinks live on the test's stack, so each test that installs one puts the previous one back before
 * it returns. The socket, the mirror of stderr and their paths live in a temporary directory per
 * test, and the mirror is read only after stderr has been restored.
 */
#include "platform/foundation/Log.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <vector>

namespace {

// The line is already formatted when the case is built: formatLogLine runs while the parameters
// are made, and the test body only compares. Utf8Case below holds a function instead, because its
// lines must be logged while a sink is installed.
struct FormatCase {
  const char *name;
  QString line;
  QString expected;
};

class LogFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(LogFormat, FormatsOneLine) { EXPECT_EQ(GetParam().line, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Formats, LogFormat,
    testing::Values(
        FormatCase{"text", platform::formatLogLine("channel: %@", {QStringLiteral("France 2")}),
                   QStringLiteral("channel: France 2")},
        FormatCase{"count", platform::formatLogLine("JSon data : %lu", {std::uint64_t(1234)}),
                   QStringLiteral("JSon data : 1234")},
        FormatCase{"signed", platform::formatLogLine("menuWillOpen (active? %d)", {std::int64_t(-1)}),
                   QStringLiteral("menuWillOpen (active? -1)")},
        FormatCase{"percent", platform::formatLogLine("100%% sure %@", {QStringLiteral("x")}),
                   QStringLiteral("100% sure x")},
        FormatCase{"newline in an argument stays on one line",
                   platform::formatLogLine("%@", {QStringLiteral("a\nb\rc\td")}), QStringLiteral("a\\nb\\rc\\td")},
        FormatCase{"other control characters are escaped",
                   platform::formatLogLine("%@", {QString::fromUtf8("x\x1b[31my\x7f")}),
                   QStringLiteral("x\\x{1b}[31my\\x{7f}")},
        FormatCase{"the format's own line feed is kept",
                   platform::formatLogLine("selectChannel %@\n", {QStringLiteral("TF1")}),
                   QStringLiteral("selectChannel TF1\n")},
        FormatCase{"missing arguments give empty text", platform::formatLogLine("a %@ b", {}), QStringLiteral("a  b")},
        FormatCase{"UTF-8 argument", platform::formatLogLine("%@", {QUtf8StringView("T\xc3\xa9l\xc3\xa9")}),
                   QString::fromUtf8("T\xc3\xa9l\xc3\xa9")},
        FormatCase{"bad UTF-8 reads as replacement characters",
                   platform::formatLogLine("%@|", {QUtf8StringView("a\xff\x1b")}), QStringLiteral("a\uFFFD\\x{1b}|")},
        FormatCase{"C1 controls and line separators are escaped",
                   platform::formatLogLine("%@", {QStringLiteral("a\u0085b\u2028c\u2029")}),
                   QStringLiteral("a\\x{85}b\\x{2028}c\\x{2029}")}),
    [](const testing::TestParamInfo<FormatCase> &info) {
      // A parameter name in gtest may hold only ASCII letters, digits and underscores, so the
      // readable name is mapped: "bad UTF-8 reads" gives "bad_UTF_8_reads". Two cases must still
      // differ after the mapping, as gtest refuses duplicate names.
      std::string n = info.param.name;
      for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return n;
    });

TEST(LogSink, LogGoesToTheInstalledSink) {
  struct Sink : platform::LogSink {
    QStringList lines;
    void write(const QString &line) override { lines << line; }
  } sink;
  // The returned sink has to be put back before this function ends: the new one is a local, and a
  // later log() would otherwise write through a dangling pointer.
  platform::LogSink *previous = platform::setLogSink(&sink);
  platform::log("quitApp");
  platform::log("filtered channel: %@", QStringLiteral("Arte"));
  platform::setLogSink(previous);
  EXPECT_EQ(sink.lines, QStringList({QStringLiteral("quitApp"), QStringLiteral("filtered channel: Arte")}));
}

// A log daemon's datagram socket at a path of our own.
class LogDaemon {
public:
  // A constructor cannot use ASSERT to stop the test, so the outcome of the bind is kept and the
  // tests ask bound() before they rely on the socket.
  explicit LogDaemon(const QByteArray &path) : path_(path) {
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is copied without its NUL; the terminator comes from the zeroed address, so the
    // path must be shorter than sun_path.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    // bind() fails if the path exists, even when no process has the socket open any more, which is
    // why the path is unlinked first.
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
  }
  // Closing the socket does not remove its file, so the path is unlinked as well; a sink that
  // connects afterwards finds nothing there.
  ~LogDaemon() {
    ::close(socket_);
    ::unlink(path_.constData());
  }
  bool bound() const { return bound_; }
  // The datagrams received so far, without waiting.
  QList<QByteArray> received() {
    QList<QByteArray> out;
    // A datagram longer than the buffer would be cut without an error. The longest line logged
    // here is 9 + 70000 + 4 = 70013 bytes plus its header, well under the 262144 bytes of 1 << 18.
    std::vector<char> buffer(size_t(1) << 18);
    // Each recv() takes exactly one datagram, so the list keeps both their boundaries and their
    // order. The loop ends at the -1 that an empty queue gives with MSG_DONTWAIT; an empty
    // datagram returns 0 and is still kept as an entry.
    for (ssize_t n; (n = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;)
      out.append(QByteArray(buffer.data(), n));
    return out;
  }

private:
  QByteArray path_;
  int socket_;
  bool bound_ = false;
};

// Sends stderr to a file while it lives.
class StderrToFile {
public:
  // The duplicate is taken in the initializer, before the body replaces descriptor 2, as it is the
  // only way back to the real stderr. The redirect works on the descriptor itself, so it also
  // catches writes that do not go through the C stream.
  explicit StderrToFile(const QString &path) : saved_(::dup(STDERR_FILENO)) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  // The dup2() also closes the file's last descriptor.
  ~StderrToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

private:
  int saved_;
};

// Strips the syslog header and returns the text after it. A datagram whose header does not match
// comes back whole behind "no header: ", so the comparison in the test fails and shows the bytes
// that arrived. The same happens for the empty array that stands for a missing datagram.
QByteArray body(const QByteArray &datagram) {
  // The header must carry this process's own pid, and a day of one digit is padded with a space,
  // as in "Mar  4 05:06:07". Being static, the expression is built once, with the pid at the first
  // call.
  static const QRegularExpression header(QStringLiteral("^<13>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ "
                                                        "123]\\d \\d\\d:\\d\\d:\\d\\d lumitack-remote\\[%1\\]: ")
                                             .arg(::getpid()));
  const QString text = QString::fromUtf8(datagram);
  const QRegularExpressionMatch m = header.match(text);
  return m.hasMatch() ? text.mid(m.capturedLength()).toUtf8() : QByteArray("no header: ") + datagram;
}

// The system log's socket gets each line as syslog(3) writes it, stderr the same lines, in order;
// a daemon that is missing, comes later or restarts costs no line on stderr and reconnects.
TEST(SyslogSink, WritesTheLogSocketAndStderrAndFollowsTheDaemon) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("log")));
  const QString mirror = dir.filePath(QStringLiteral("stderr.txt"));
  QList<QByteArray> first, second, third;
  {
    // Declared before the sink, so it is destroyed after it: stderr is still the file for as long
    // as the sink exists.
    StderrToFile redirect(mirror);
    // With an interval of zero the sink may try to connect again on the very next line. The
    // failure of "before the daemon" would otherwise keep "updateMenu" from the socket.
    platform::SyslogSink sink(path, std::chrono::milliseconds(0));
    sink.write(QStringLiteral("before the daemon"));
    {
      LogDaemon daemon(path);
      ASSERT_TRUE(daemon.bound());
      sink.write(QStringLiteral("updateMenu"));
      sink.write(QString::fromUtf8("filtered channel: France 2 — Télé"));
      // Read inside the block, because datagrams still queued are lost when the daemon's socket
      // closes.
      first = daemon.received();
    }
    // A restarted daemon binds the path again: the kept connection is dead.
    LogDaemon restarted(path);
    sink.write(QStringLiteral("after a restart"));
    second = restarted.received();
  }
  // value() gives an empty array for a missing entry, so too few datagrams end in a failed
  // comparison and not in an index out of range.
  const QList<QByteArray> bodies = {body(first.value(0)), body(first.value(1))};
  EXPECT_EQ(first.size(), 2);
  EXPECT_EQ(bodies, QList<QByteArray>({"updateMenu", "filtered channel: France 2 — Télé"}));
  ASSERT_EQ(second.size(), 1);
  EXPECT_EQ(body(second[0]), "after a restart");
  QFile file(mirror);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "before the daemon\nupdateMenu\nfiltered channel: France 2 — Télé\nafter a restart\n");
}

// While there is no daemon, it is tried again only once the interval has passed, not per line.
TEST(SyslogSink, AMissingDaemonIsTriedAgainOnlyAfterTheInterval) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("log")));
  StderrToFile redirect(dir.filePath(QStringLiteral("stderr.txt")));
  // The first write finds no socket and starts the hour's wait, so the second one must not connect
  // although the daemon is bound by then.
  platform::SyslogSink sink(path, std::chrono::hours(1));
  sink.write(QStringLiteral("no daemon yet"));
  LogDaemon daemon(path);
  sink.write(QStringLiteral("within the interval"));
  // A local datagram is in the receiver's queue once the send has returned, so an empty queue here
  // means that nothing was sent, not that it is still on its way.
  EXPECT_TRUE(daemon.received().isEmpty());
}

// log() formats lines for the system log straight to UTF-8 in a buffer it reuses: whatever the
// arguments, the daemon and stderr get the same text as any other sink, each line whole, in order.
struct Utf8Case {
  const char *name;
  std::function<void()> logIt;
  QList<QByteArray> lines;
};

const QString kLong = QString(70000, QLatin1Char('x')); // beyond the buffer a thread keeps
const QString kUnpaired = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) + QChar(0xD800);
// The first high surrogate is followed by another high one, so it stands alone and gives '?'. The
// second one must still pair with the low surrogate after it, giving U+1F600: a converter that
// consumed both high ones together would lose the character.
const QString kHighBeforePair = QString(QChar(0xD800)) + QChar(0xD83D) + QChar(0xDE00);

class LogUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(LogUtf8, DaemonAndStderrGetTheLinesWhole) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("log")));
  const QString mirror = dir.filePath(QStringLiteral("stderr.txt"));
  // Outlives the block below, so its queue can still be read once the sink is uninstalled and
  // stderr is back.
  LogDaemon daemon(path);
  ASSERT_TRUE(daemon.bound());
  {
    StderrToFile redirect(mirror);
    platform::SyslogSink sink(path);
    platform::LogSink *previous = platform::setLogSink(&sink);
    GetParam().logIt();
    platform::setLogSink(previous);
  }
  QList<QByteArray> bodies;
  for (const QByteArray &datagram : daemon.received())
    bodies.append(body(datagram));
  EXPECT_EQ(bodies, GetParam().lines);
  QFile file(mirror);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // On stderr every line ends in a line feed, the last one included; the datagrams compared above
  // carry none.
  EXPECT_EQ(file.readAll(), GetParam().lines.join('\n') + '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogUtf8,
    testing::Values(Utf8Case{"non_ASCII_text",
                             [] {
                               platform::log("channel: %@",
                                             QString::fromUtf8("T\xc3\xa9l\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"));
                             },
                             {"channel: T\xc3\xa9l\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"}},
                    // As QString::toUtf8 writes them: each unpaired surrogate is one '?'.
                    Utf8Case{"unpaired_surrogates",
                             [] {
                               platform::log("%@|", kUnpaired);
                               platform::log("%@", kHighBeforePair);
                               // Goes to the sink directly as a QString, past log()'s own UTF-8
                               // formatting, and has to give the same '?' for each unpaired
                               // surrogate.
                               platform::logSink().write(kUnpaired); // a line made already
                             },
                             {"a?b??|", "?\xf0\x9f\x98\x80", "a?b??"}},
                    Utf8Case{"escapes",
                             [] { platform::log("%@", QStringLiteral("a\nb\tc\u0085d\u2028e\x1b")); },
                             {"a\\nb\\tc\\x{85}d\\x{2028}e\\x{1b}"}},
                    Utf8Case{"UTF-8_arguments",
                             [] {
                               platform::log("%@ %@", "plain", "T\xc3\xa9l\xc3\xa9");
                               // The byte 0xff becomes U+FFFD, which is ef bf bd in UTF-8, and the
                               // line feed is written as a backslash and an n because it comes
                               // from an argument and not from the format.
                               platform::log("%@", "bad\xff\n");
                             },
                             {"plain T\xc3\xa9l\xc3\xa9", "bad\xef\xbf\xbd\\n"}},
                    Utf8Case{"numbers",
                             [] {
                               // The ends of both 64-bit ranges, 2^64 - 1 and -2^63, must print in
                               // full; a bool under %d prints as 1.
                               platform::log("%lu %d %d", std::numeric_limits<unsigned long long>::max(),
                                             std::numeric_limits<long long>::min(), true);
                             },
                             {"18446744073709551615 -9223372036854775808 1"}},
                    // The format's own bytes are Latin-1, as in any other sink's line.
                    Utf8Case{
                        "format_text", [] { platform::log("caf\xe9 %@%%", QStringLiteral("x")); }, {"caf\xc3\xa9 x%"}},
                    Utf8Case{"empty_and_missing_arguments",
                             [] {
                               // The first placeholder gets a null string and the second has no
                               // argument at all; both leave nothing between the brackets.
                               platform::log("[%@][%@]", QString());
                               // %x is no placeholder here and stays as written, while %% still
                               // shrinks to a single percent sign.
                               platform::log("100%% %x");
                             },
                             {"[][]", "100% %x"}},
                    // A line longer than the kept buffer, then short lines in the buffer made again.
                    Utf8Case{"long_line_then_short_ones",
                             [] {
                               platform::log("channel: %@", QStringLiteral("TF1"));
                               platform::log("channel: %@ end", kLong);
                               platform::log("channel: %@", QStringLiteral("M6"));
                             },
                             {"channel: TF1", "channel: " + kLong.toUtf8() + " end", "channel: M6"}}),
    [](const testing::TestParamInfo<Utf8Case> &info) {
      std::string n = info.param.name;
      for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return n;
    });

// A sink that logs while it writes a line gets both lines whole: the inner one does not reuse the
// outer one's buffer.
TEST(LogSink, ALineLoggedFromASinkLeavesTheLineBeingWritten) {
  struct Sink : platform::LogSink {
    QList<QByteArray> lines;
    void write(const QString &) override {}
    // Makes log() hand over the UTF-8 line with its line feed through writeUtf8, so the buffer in
    // question is the one being read here.
    bool takesUtf8() const override { return true; }
    void writeUtf8(std::string_view lineAndFeed) override {
      // True only for the outer line. The placeholder is appended before the inner log() call, so
      // the nested writeUtf8 finds the list filled and does not recurse again.
      if (lines.isEmpty()) {
        lines.append(QByteArray());
        platform::log("inner %@", QStringLiteral("line"));
      }
      // The outer line is copied only after the inner one has been logged. If both shared a
      // buffer, the last entry would not read "outer line"; the expected order is the placeholder,
      // the inner line, then the outer one.
      lines.append(QByteArray(lineAndFeed.data(), qsizetype(lineAndFeed.size())));
    }
  } sink;
  platform::LogSink *previous = platform::setLogSink(&sink);
  platform::log("outer %@", QStringLiteral("line"));
  platform::setLogSink(previous);
  EXPECT_EQ(sink.lines, QList<QByteArray>({QByteArray(), "inner line\n", "outer line\n"}));
}

TEST(LogSink, ASinkThatWantsNoLinesGetsNone) {
  struct Sink : platform::LogSink {
    int writes = 0;
    void write(const QString &) override { ++writes; }
    // log() must ask this first: with false, write() is never reached and the count stays at 0.
    bool wantsLines() const override { return false; }
  } sink;
  platform::LogSink *previous = platform::setLogSink(&sink);
  platform::log("filtered channel: %@", QStringLiteral("Arte"));
  platform::setLogSink(previous);
  EXPECT_EQ(sink.writes, 0);
}

} // namespace
