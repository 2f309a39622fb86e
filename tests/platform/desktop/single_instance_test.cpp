/*
 * Checks how a starting program finds out whether it is the first in its folder. The folder is
 * worked out from the environment, and a claim on it ends in one of four ways: as the instance,
 * handed over to the one already there, unanswered, or unguarded when the folder is not private. A
 * later claim sends its token through the socket in that folder, and a HandOverServer on the first
 * one's descriptor passes it to a callback, which needs a running event loop.
 */
#include "platform/desktop/HandOverServer.h"
#include "platform/desktop/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Outcome = platform::SingleInstance::Outcome;
using testing_support::waitFor;

platform::EnvironmentLookup lookupIn(std::map<std::string, QString> env) {
  // A name missing from the map gives a null text, like an unset variable. The map is captured by
  // value, so the lookup does not depend on the caller's map living on.
  return [env](const char *name) {
    const auto it = env.find(name);
    return it == env.end() ? QString() : it->second;
  };
}

TEST(SingleInstance, TheFolderAndTheTokenComeFromTheEnvironment) {
  // This has 101 characters; with the 32 of /lumitack-remote/instance.socket behind them the path
  // has 133, more than the 108 bytes a socket address holds on Linux.
  const QString tooLong = QLatin1Char('/') + QString(100, QLatin1Char('d'));
  const struct {
    const char *name;
    std::map<std::string, QString> env;
    QString folder, token;
  } cases[] = {
      {"the session's runtime folder",
       {{"XDG_RUNTIME_DIR", QStringLiteral("/run/user/1000")}},
       QStringLiteral("/run/user/1000/lumitack-remote"),
       QString()},
      {"no runtime folder", {}, QStringLiteral("/tmp/lumitack-remote-1000"), QString()},
      {"a relative runtime folder",
       {{"XDG_RUNTIME_DIR", QStringLiteral("run/user/1000")}},
       QStringLiteral("/tmp/lumitack-remote-1000"),
       QString()},
      {"a runtime folder too long for a socket's path",
       {{"XDG_RUNTIME_DIR", tooLong}},
       QStringLiteral("/tmp/lumitack-remote-1000"),
       QString()},
      {"TMPDIR plays no part",
       {{"TMPDIR", QStringLiteral("/var/tmp")}},
       QStringLiteral("/tmp/lumitack-remote-1000"),
       QString()},
      {"a Wayland token",
       {{"XDG_ACTIVATION_TOKEN", QStringLiteral("w1")}},
       QStringLiteral("/tmp/lumitack-remote-1000"),
       QStringLiteral("w1")},
      {"an X11 startup id",
       {{"DESKTOP_STARTUP_ID", QStringLiteral("x1_TIME5")}},
       QStringLiteral("/tmp/lumitack-remote-1000"),
       QStringLiteral("x1_TIME5")},
      {"both: the Wayland token",
       {{"XDG_ACTIVATION_TOKEN", QStringLiteral("w1")}, {"DESKTOP_STARTUP_ID", QStringLiteral("x1")}},
       QStringLiteral("/tmp/lumitack-remote-1000"),
       QStringLiteral("w1")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform::instanceFolder(lookupIn(c.env), 1000), c.folder) << c.name;
    EXPECT_EQ(platform::activationTokenOf(lookupIn(c.env)), c.token) << c.name;
  }
}

// Short waits, for claims that need no other instance to answer or are meant to get no answer.
const platform::SingleInstance::Timing kQuick{/*connectMs=*/300, /*answerMs=*/100};

TEST(SingleInstance, AFolderOthersCouldReachIsNotTrusted) {
  const QString unsafe =
      QStringLiteral("Single instance: %1 is not a folder of this user alone; starting without the instance lock");
  const struct {
    const char *name;
    std::function<void(const QString &folder)> prepare;
    Outcome outcome;
  } cases[] = {
      {"nothing there yet: made for the user alone", [](const QString &) {}, Outcome::Instance},
      {"the user's, for the user alone",
       [](const QString &folder) { QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); },
       Outcome::Instance},
      {"the user's, but open to the group",
       [](const QString &folder) {
         // The mode is set by chmod since the one mkdir gives is cut by the umask; 0750 arrives
         // exactly.
         QDir().mkdir(folder);
         ::chmod(QFile::encodeName(folder).constData(), 0750);
       },
       Outcome::Unguarded},
      {"a symbolic link to a folder of the user alone",
       [](const QString &folder) {
         // The target would pass by itself, so the refusal can come only from the link.
         QDir().mkdir(folder + QStringLiteral(".real"));
         ::chmod(QFile::encodeName(folder + QStringLiteral(".real")).constData(), 0700);
         QFile::link(folder + QStringLiteral(".real"), folder);
       },
       Outcome::Unguarded},
      {"a file", [](const QString &folder) { QFile(folder).open(QIODevice::WriteOnly); }, Outcome::Unguarded},
      {"another user's",
       [](const QString &folder) {
         // With 0700 the owner is all that is wrong if chown works, which takes root.
         QDir().mkdir(folder);
         ::chmod(QFile::encodeName(folder).constData(), 0700);
         if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
           ::chmod(QFile::encodeName(folder).constData(), 0777); // not root: unsafe all the same
       },
       Outcome::Unguarded},
  };
  for (const auto &c : cases) {
    const QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/lumitack-remote");
    c.prepare(folder);
    // The capture has to begin before the claim, whose messages are compared whole: one line when
    // unguarded, none when it becomes the instance.
    testing_support::LogCapture log;
    platform::SingleInstance instance(folder);
    EXPECT_EQ(int(instance.claim(QString(), kQuick)), int(c.outcome)) << c.name;
    if (c.outcome == Outcome::Unguarded) {
      EXPECT_EQ(log.lines, QStringList{unsafe.arg(folder)}) << c.name;
      EXPECT_EQ(instance.listenerDescriptor(), -1) << c.name;
    } else {
      EXPECT_TRUE(log.lines.isEmpty()) << c.name << ": " << log.lines.join(QLatin1Char('|')).toStdString();
      EXPECT_GE(instance.listenerDescriptor(), 0) << c.name;
      struct stat info;
      ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    }
  }
}

// Binds a socket at the path and closes it: what a killed instance leaves behind.
void leaveStaleSocket(const QString &path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray bytes = QFile::encodeName(path);
  // The path has to be shorter than sun_path; the zeroed address supplies the closing zero.
  std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndAnEndedInstanceLeavesNothing) {
  const QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/lumitack-remote");
  ASSERT_TRUE(QDir().mkdir(folder));
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  leaveStaleSocket(folder + QStringLiteral("/instance.socket"));
  {
    testing_support::LogCapture log;
    platform::SingleInstance instance(folder);
    // The socket file is there but nobody holds the lock, which marks it as left over; the claim
    // still succeeds, and says so in the log.
    ASSERT_EQ(int(instance.claim(QString(), kQuick)), int(Outcome::Instance));
    EXPECT_EQ(log.lines,
              QStringList{QStringLiteral("Single instance: taking over the socket a previous instance left")});
    EXPECT_GE(instance.listenerDescriptor(), 0);
  }
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/instance.socket"))) << "a clean end removes the socket";
  // A new capture, for a claim that finds neither socket nor lock and so has nothing to report.
  testing_support::LogCapture log;
  platform::SingleInstance next(folder);
  EXPECT_EQ(int(next.claim(QString(), kQuick)), int(Outcome::Instance)) << "the lock went with the instance";
  EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('|')).toStdString();
}

// A second claim runs on a thread of its own: it blocks, while the instance's server needs the
// event loop of this one.
Outcome claimElsewhere(platform::SingleInstance &second, const QString &token) {
  // -1 means no result yet, so no Outcome may have a negative value.
  std::atomic<int> outcome{-1};
  // The answer may take 5 s, as it comes only while waitFor runs the event loop; with 300 ms to
  // connect that stays under the 10 s waited below, so a claim that gives up has ended before the
  // join.
  std::thread claimer([&] { outcome = int(second.claim(token, {/*connectMs=*/300, /*answerMs=*/5000})); });
  const bool ended = waitFor([&] { return outcome >= 0; }, 10000);
  claimer.join();
  EXPECT_TRUE(ended);
  return Outcome(outcome.load());
}

TEST(SingleInstance, ASecondClaimHandsItsTokenToTheInstanceOrSaysNobodyAnswers) {
  const QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/lumitack-remote");
  platform::SingleInstance first(folder);
  ASSERT_EQ(int(first.claim(QString(), kQuick)), int(Outcome::Instance));
  {
    // Lock held, nobody reading the socket: a hung instance.
    testing_support::LogCapture log;
    platform::SingleInstance second(folder);
    // The kernel queues a connection on a listening socket without an accept, so connecting works
    // and it is the answer that fails to come within 100 ms.
    EXPECT_EQ(int(second.claim(QStringLiteral("t"), kQuick)), int(Outcome::NoAnswer));
    EXPECT_TRUE(log.contains(QStringLiteral("Another instance holds the lock in %1 but does not answer").arg(folder)))
        << log.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(second.listenerDescriptor(), -1);
  }
  QStringList received;
  // The server works on the first instance's descriptor, so that instance has to outlive it.
  platform::HandOverServer server(first.listenerDescriptor(), [&](const QString &token) { received.append(token); });
  // The hung peer above is still queued; the server drops it once it times out.
  for (const QString &token : {QStringLiteral("xdg-token-1"), QString()}) {
    platform::SingleInstance second(folder);
    EXPECT_EQ(int(claimElsewhere(second, token)), int(Outcome::HandedOver)) << token.toStdString();
    EXPECT_EQ(second.listenerDescriptor(), -1);
  }
  // The token t of the claim that gave up is not among them, and an empty token is still handed
  // over as a call of its own.
  EXPECT_EQ(received, QStringList({QStringLiteral("xdg-token-1"), QString()}));
}

} // namespace
