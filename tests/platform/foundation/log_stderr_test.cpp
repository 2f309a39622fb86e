// What reaches stderr, and when, as lines are held for the event loop: log_child logs and ends in
// each of the ways the app can, and its stderr is read here, as it goes and to the end.

#include "platform/foundation/LogStderr.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// log_child running one case, its stdin and stderr on pipes.
class Child {
public:
  explicit Child(const std::string &mode) {
    int in[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    char *argv[] = {const_cast<char *>(LUMITACK_LOG_CHILD), const_cast<char *>(mode.c_str()), nullptr};
    if (posix_spawn(&pid_, LUMITACK_LOG_CHILD, &actions, nullptr, argv, environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(err[1]);
    toChild_ = in[1];
    fromChild_ = err[0];
  }
  ~Child() {
    ::close(toChild_);
    ::close(fromChild_);
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // Reads stderr until it holds `expected` or more bytes, the child ends it or 10 s pass.
  const QByteArray &readAtLeast(qsizetype expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (err_.size() < expected && !eof_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fromChild_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
        break;
      char buffer[65536];
      const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
      if (n <= 0)
        eof_ = true;
      else
        err_.append(buffer, n);
    }
    return err_;
  }
  // Lets the child past its wait.
  void proceed() { (void)!::write(toChild_, "\n", 1); }
  // All of stderr, once the child has ended; `status` says how it ended.
  const QByteArray &finish() {
    readAtLeast(std::numeric_limits<qsizetype>::max());
    finished_ = ::waitpid(pid_, &status, 0) == pid_;
    return err_;
  }
  int status = 0;

private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  QByteArray err_;
  bool eof_ = false;
  bool finished_ = false;
};

// A case's name in test names: its mode, as an identifier.
template <class Case> std::string caseName(const testing::TestParamInfo<Case> &info) {
  std::string n = info.param.mode;
  for (char &c : n)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return n;
}

// A case the child runs: what stderr holds at each of its waits, and at its end.
struct Steps {
  const char *mode;
  QList<QByteArray> atWaits;
  QByteArray atEnd;
  int exitCode;
};

class LogStderrSteps : public testing::TestWithParam<Steps> {};

// At each wait the lines logged so far are on stderr already; at the end, all of them, in order.
TEST_P(LogStderrSteps, LinesAreOutAtEachWaitAndAtTheEnd) {
  const Steps &c = GetParam();
  Child child(c.mode);
  ASSERT_TRUE(child.started());
  for (const QByteArray &soFar : c.atWaits) {
    EXPECT_EQ(child.readAtLeast(soFar.size()), soFar);
    child.proceed();
  }
  EXPECT_EQ(child.finish(), c.atEnd);
  ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
  EXPECT_EQ(WEXITSTATUS(child.status), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogStderrSteps,
    testing::Values(
        // With no application object, a line is written as it is logged.
        Steps{"no-application",
              {"before the application\n", "before the application\nwith the application\nafter the application\n"},
              "before the application\nwith the application\nafter the application\n",
              0},
        // Start-up lines and a handler's lines are out while the loop waits for the next event.
        Steps{"idle", {"starting up\nfirst\nsecond\n"}, "starting up\nfirst\nsecond\nnext event\n", 0},
        // A worker's line comes after the main thread's lines logged before it, not before them.
        Steps{"worker", {}, "main before\nworker\nmain after\n", 0},
        // Qt's own warning stays between the lines logged around it.
        Steps{"qt-warning", {}, "before the warning\na Qt warning\nafter the warning\n", 0},
        Steps{"exit-in-handler", {}, "one\ntwo\n", 3}, Steps{"return-from-main", {}, "one\nafter the loop\n", 0},
        Steps{"return-from-main-application-kept", {}, "one\nafter the loop\n", 0},
        // Once the loop has returned, nothing is left held.
        Steps{"loop-returned", {}, "one\n|", 0}),
    caseName<Steps>);

// A crash writes the held lines and then crashes as it would have: killed by its signal, or, in
// a sanitized build, reported by the sanitizer's own handler when it takes that signal.
struct Crash {
  const char *mode;
  int signalNumber;
};

class LogStderrCrash : public testing::TestWithParam<Crash> {};

TEST_P(LogStderrCrash, TheHeldLinesComeFirst) {
  Child child(GetParam().mode);
  ASSERT_TRUE(child.started());
  const QByteArray err = child.finish();
  const QByteArray lines = "before the crash\nlast line\n";
  EXPECT_EQ(err.left(lines.size()), lines) << err.toStdString();
  if (WIFSIGNALED(child.status)) {
    EXPECT_EQ(WTERMSIG(child.status), GetParam().signalNumber);
    EXPECT_EQ(err, lines);
  } else {
    ASSERT_TRUE(kSanitized) << "not killed by a signal: " << child.status;
    EXPECT_NE(WEXITSTATUS(child.status), 0);
    EXPECT_TRUE(err.mid(lines.size()).contains("Sanitizer")) << err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, LogStderrCrash,
                         testing::Values(Crash{"SIGSEGV", SIGSEGV}, Crash{"SIGBUS", SIGBUS}, Crash{"SIGILL", SIGILL},
                                         Crash{"SIGFPE", SIGFPE}, Crash{"SIGABRT", SIGABRT},
                                         Crash{"bad-write", SIGSEGV}, Crash{"worker-crashes", SIGSEGV}),
                         caseName<Crash>);

// A handler that logs more than the bound gets all but the last bound's worth out while it still
// runs (the loop cannot flush meanwhile), in whole lines; the rest follows.
// A full non-blocking stderr is waited for: a batch given up at the first EAGAIN loses many lines.
TEST(LogStderr, ANonBlockingStderrThatFillsLosesNoLine) {
  Child child("nonblocking");
  ASSERT_TRUE(child.started());
  const QByteArray err = child.finish();
  EXPECT_EQ(err.count("line "), 1000);
  EXPECT_LT(err.indexOf("line 998 "), err.indexOf("line 999 "));
}

TEST(LogStderr, AHandlerThatLogsMuchWritesPastTheBound) {
  QByteArray all;
  for (int i = 0; i < 1000; ++i)
    all += "line " + QByteArray::number(i) + ' ' + QByteArray(90, 'x') + '\n';
  Child child("bound");
  ASSERT_TRUE(child.started());
  const QByteArray early = child.readAtLeast(all.size() - qsizetype(platform::kStderrBatchBytes));
  EXPECT_GE(early.size(), all.size() - qsizetype(platform::kStderrBatchBytes));
  EXPECT_TRUE(all.startsWith(early));
  child.proceed();
  EXPECT_EQ(child.finish(), all);
}

} // namespace
