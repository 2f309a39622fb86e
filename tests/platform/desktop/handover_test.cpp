/*
 * Tests the message with which a second start hands its activation token to the running app, first
 * as plain functions and then over a real Unix socket. The parser and the encoder are checked from
 * tables, and against each other. The server tests run peers and server in one thread, so whatever
 * waits for the server must let the event loop turn: a blocking wait would stop the very code it
 * waits for. One test forks a child to connect as another user, and is skipped unless run as root.
 */
#include "platform/desktop/HandOver.h"
#include "platform/desktop/HandOverServer.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::HandOverMessage;
using testing_support::waitFor;
using Status = HandOverMessage::Status;

struct ParseCase {
  const char *name;
  QByteArray bytes;
  Status status;
  QString token;
};

// Incomplete means that more bytes could still make a whole message, Invalid that none could. "LT"
// may yet become "LTR1" and is Incomplete, while "LTX1" has already gone wrong. Anything after the
// first line feed is Invalid too, so one connection carries one message.
TEST(HandOverMessage, ParsesOnlyTheOneShortMessage) {
  // Built from the limit itself, so the rows on either side follow it: this length passes and one
  // more character fails.
  const QByteArray longest(platform::kLongestHandOverToken, 'a');
  // The NUL row gives its length of 9, because a QByteArray made from a plain literal would end at
  // the NUL and test "LTR1 a" instead. The 400 bytes without a line feed must be Invalid and not
  // Incomplete, or a sender that never ends its line would be waited for.
  const std::vector<ParseCase> cases = {
      {"a token", "LTR1 gnome-shell/Terminal/2519-2-host_TIME123\n", Status::Complete,
       QStringLiteral("gnome-shell/Terminal/2519-2-host_TIME123")},
      {"no token", "LTR1\n", Status::Complete, QString()},
      {"the longest token", "LTR1 " + longest + "\n", Status::Complete, QString::fromLatin1(longest)},
      {"nothing yet", "", Status::Incomplete, QString()},
      {"part of the magic", "LT", Status::Incomplete, QString()},
      {"no line feed yet", "LTR1 abc", Status::Incomplete, QString()},
      {"garbage", "GET / HTTP/1.0\r\n\r\n", Status::Invalid, QString()},
      {"garbage that starts like it", "LTX1\n", Status::Invalid, QString()},
      {"another version", "LTR2 abc\n", Status::Invalid, QString()},
      {"no space before the token", "LTR1abc\n", Status::Invalid, QString()},
      {"an empty token after the space", "LTR1 \n", Status::Invalid, QString()},
      {"a space in the token", "LTR1 a b\n", Status::Invalid, QString()},
      {"a control character in the token", "LTR1 a\x1b[2Jb\n", Status::Invalid, QString()},
      {"a carriage return", "LTR1 abc\r\n", Status::Invalid, QString()},
      {"bytes that are not ASCII", "LTR1 caf\xc3\xa9\n", Status::Invalid, QString()},
      {"a NUL", QByteArray("LTR1 a\0b\n", 9), Status::Invalid, QString()},
      {"a token one too long", "LTR1 " + longest + "a\n", Status::Invalid, QString()},
      {"too long without a line feed", "LTR1 " + QByteArray(400, 'a'), Status::Invalid, QString()},
      {"two messages", "LTR1 a\nLTR1 b\n", Status::Invalid, QString()},
  };
  for (const ParseCase &c : cases) {
    const HandOverMessage m = platform::parseHandOver(c.bytes);
    // Compared as int, so that a failure prints plain numbers.
    EXPECT_EQ(int(m.status), int(c.status)) << c.name;
    EXPECT_EQ(m.activationToken, c.token) << c.name;
    // The server needs a reason to log, so an Invalid result must carry one.
    if (c.status == Status::Invalid)
      EXPECT_STRNE(m.reason, "") << c.name;
  }
}

// The encoder must never produce what the parser refuses. For a token with a space, a non-ASCII
// letter or 300 characters it has to fall back to the message without a token, which parses as
// Complete with an empty one.
TEST(HandOverMessage, WhatASecondStartSendsIsReadBackWithItsToken) {
  const struct {
    QString token, readBack;
  } cases[] = {
      {QStringLiteral("kwin-4f2a9c"), QStringLiteral("kwin-4f2a9c")},
      {QString(), QString()},
      // A token that cannot travel is left out, and the menu still opens.
      {QStringLiteral("with space"), QString()},
      {QStringLiteral("caf\u00e9"), QString()},
      {QString(300, QLatin1Char('a')), QString()},
  };
  for (const auto &c : cases) {
    const QByteArray message = platform::encodeHandOver(c.token);
    // The encoder has to stay within the length that the protocol allows for a whole message.
    EXPECT_LE(message.size(), platform::kLongestHandOverMessage);
    const HandOverMessage m = platform::parseHandOver(message);
    EXPECT_EQ(int(m.status), int(Status::Complete)) << c.token.toStdString();
    EXPECT_EQ(m.activationToken, c.readBack) << c.token.toStdString();
  }
}

// A listening socket in a private folder with the server on it, and peers to throw at it.
class ServerFixture {
public:
  explicit ServerFixture(platform::HandOverServer::Limits limits = {}) {
    // A one-letter file name keeps the path short, as a Unix socket address has room for about a
    // hundred bytes.
    path_ = QFile::encodeName(dir_.path() + QStringLiteral("/s"));
    // Non-blocking, because the server accepts on it from the event loop and must not get stuck
    // when no peer is left in the queue.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf();
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // The backlog has to hold all the peers a test connects before the event loop runs again. The
    // flood test queues 40 at a time; with a full queue the blocking connect would wait for an
    // accept that this same thread cannot make.
    EXPECT_EQ(::listen(listener_, 64), 0);
    server = std::make_unique<platform::HandOverServer>(
        listener_, [this](const QString &token) { tokens.append(token); }, limits);
  }
  ~ServerFixture() {
    // The server goes first, while the listening descriptor it was given is still open.
    server.reset();
    for (const int fd : peers_)
      ::close(fd);
    ::close(listener_);
  }

  sockaddr_un addressOf() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the path without its terminator, which the zeroed struct supplies. The path has to be
    // shorter than sun_path.
    std::memcpy(address.sun_path, path_.constData(), size_t(path_.size()));
    return address;
  }
  // A connected peer that has sent `bytes`; it stays open until the fixture ends.
  int connectAndSend(const QByteArray &bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf();
    // Succeeds as soon as the connection is queued, before the server has accepted it.
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // The server may already have closed the connection. MSG_NOSIGNAL turns that into a failed
    // send instead of a SIGPIPE that would end the test program.
    if (!bytes.isEmpty())
      EXPECT_EQ(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
    peers_.push_back(fd);
    return fd;
  }
  // What the server sent back before closing, once it has closed.
  static QByteArray answerOf(int fd) {
    QByteArray answer;
    EXPECT_TRUE(waitFor([&] {
      char buffer[64];
      // Does not wait, so that the event loop can run the server between two attempts.
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0)
        answer.append(buffer, n);
      // Zero is an orderly close. An error other than EAGAIN, such as a reset, also counts as
      // closed, while data just leads to another round.
      return n == 0 || (n < 0 && errno != EAGAIN);
    })) << "the server closes the connection";
    return answer;
  }
  QByteArray path() const { return path_; }

  testing_support::LogCapture log;
  QStringList tokens;
  std::unique_ptr<platform::HandOverServer> server;

private:
  QTemporaryDir dir_;
  QByteArray path_;
  int listener_ = -1;
  std::vector<int> peers_;
};

TEST(HandOverServer, AWholeMessageIsAnsweredAndPassedOnAndEverythingElseIsRefusedWithOneLine) {
  const struct {
    const char *name;
    QByteArray bytes;
    bool shut; // the peer closes its side after writing
    // Empty marks the row that must be accepted.
    QString refusal;
  } cases[] = {
      {"a hand-over", "LTR1 tok-1\n", false, QString()},
      {"garbage", "\x16\x03\x01 hello", false, QStringLiteral("Hand-over refused: not a hand-over message")},
      {"a bad token", "LTR1 a\tb\n", false, QStringLiteral("Hand-over refused: not a usable activation token")},
      {"a flood of bytes", QByteArray(4096, 'L'), false, QStringLiteral("Hand-over refused: not a hand-over message")},
      {"half a message, then gone", "LTR1 to", true,
       QStringLiteral("Hand-over refused: the peer left before a whole message")},
  };
  for (const auto &c : cases) {
    ServerFixture f;
    const int fd = f.connectAndSend(c.bytes);
    // Closes the writing side alone, so the test can still read and see the server close.
    if (c.shut)
      ::shutdown(fd, SHUT_WR);
    const QByteArray answer = ServerFixture::answerOf(fd);
    if (c.refusal.isEmpty()) {
      EXPECT_EQ(answer, QByteArray(platform::kHandOverAck)) << c.name;
      EXPECT_EQ(f.tokens, QStringList{QStringLiteral("tok-1")}) << c.name;
      // An accepted message leaves no log line.
      EXPECT_TRUE(f.log.lines.isEmpty()) << c.name << ": " << f.log.lines.join(QLatin1Char('|')).toStdString();
    } else {
      // A refused peer gets no bytes back, just the close. Why it was refused stands in the log,
      // in exactly one line.
      EXPECT_EQ(answer, QByteArray()) << c.name;
      EXPECT_TRUE(f.tokens.isEmpty()) << c.name;
      EXPECT_EQ(f.log.lines, QStringList{c.refusal}) << c.name;
    }
    // The place must be given up after either outcome, or refused peers would use up the limit on
    // connections.
    EXPECT_TRUE(waitFor([&] { return f.server->openConnectionsForTesting() == 0; })) << c.name;
  }
}

TEST(HandOverServer, SilentPeersAndAFloodDoNotHoldUpTheEventLoopOrLaterHandOvers) {
  // Limits small enough for the test: four places, each held for at most 300 ms without a whole
  // message.
  ServerFixture f({/*answerMs=*/300, /*connections=*/4});
  // Peers that never write fill every place, and many more knock meanwhile.
  for (int i = 0; i < 4; ++i)
    f.connectAndSend({});
  // Waits until all four places are really taken. Otherwise some of the flood could be let in and
  // the count of refusals would be off.
  ASSERT_TRUE(waitFor([&] { return f.server->openConnectionsForTesting() == 4; }));
  std::vector<int> flood;
  for (int i = 0; i < 40; ++i)
    flood.push_back(f.connectAndSend({}));
  // The event loop keeps turning: a timer due now fires while the flood is being turned away.
  bool timerFired = false;
  QTimer::singleShot(0, [&] { timerFired = true; });
  // A limit of 1000 ms, passed explicitly: the timer is due at once, so a longer delay would mean
  // that the server is holding up the loop.
  EXPECT_TRUE(waitFor([&] { return timerFired; }, 1000));
  // Each connection of the flood is closed without an acknowledgement.
  for (const int fd : flood)
    EXPECT_EQ(ServerFixture::answerOf(fd), QByteArray());
  EXPECT_TRUE(f.log.contains(QStringLiteral("Hand-over refused: too many connections at once")));
  EXPECT_EQ(f.log.count(QStringLiteral("Hand-over refused: too many connections at once")), 1)
      << "a flood writes one line, not one a connection";
  // The silent ones are dropped in time, and a real hand-over gets through afterwards.
  ASSERT_TRUE(waitFor([&] { return f.server->openConnectionsForTesting() == 0; }));
  EXPECT_TRUE(f.log.contains(QStringLiteral("Hand-over refused: the peer sent no whole message in time")));
  const int fd = f.connectAndSend("LTR1\n");
  EXPECT_EQ(ServerFixture::answerOf(fd), QByteArray(platform::kHandOverAck));
  // One element that is empty: the callback ran once, for a message without a token. An empty list
  // would mean that it never ran.
  EXPECT_EQ(f.tokens, QStringList{QString()});
}

TEST(HandOverServer, APeerOfAnotherUserIsRefused) {
  // setuid to another user works just for root.
  if (::getuid() != 0)
    GTEST_SKIP() << "needs root, to connect as another user";
  ServerFixture f;
  // The real socket's folder keeps other users out; here only the peer check stands in the way.
  ::chmod(QFile::encodeName(QFileInfo(QString::fromLocal8Bit(f.path())).path()).constData(), 0755);
  ::chmod(f.path().constData(), 0777);
  // The child leaves through _exit on each path. A normal return would run the fixture's clean-up
  // and the remaining tests a second time, in the copy.
  const pid_t child = ::fork();
  if (child == 0) {
    // Done before connecting, since the server has to see the other user's id on the connection.
    // The exit codes tell which step failed: 2 for the change of user, 3 for the connect, 4 for an
    // unexpected answer.
    if (::setuid(65534) != 0)
      ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = f.addressOf();
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
      ::_exit(3);
    ::send(fd, "LTR1\n", 5, MSG_NOSIGNAL);
    char byte;
    ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 4); // closed, or reset with the message unread
  }
  int status = -1;
  // Polls with WNOHANG so that the server in this process gets its turn. The child sits in a
  // blocking recv until the server closes, and a blocking waitpid here would leave both waiting
  // for each other.
  ASSERT_TRUE(waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server closed without an answer: " << status;
  EXPECT_TRUE(f.tokens.isEmpty());
  // The message itself was well formed, so the refusal comes from the peer's user alone.
  EXPECT_EQ(f.log.lines, QStringList{QStringLiteral("Hand-over refused: the peer is another user's process")});
}

} // namespace
