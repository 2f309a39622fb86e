// Logs in one of the ways the app can, then ends in one of the ways it can; log_test reads what
// reached its stderr. Where a case says "wait", it reads a byte from stdin: the test looks at
// stderr meanwhile.

#include "platform/foundation/Log.h"
#include "platform/foundation/LogStderr.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

void waitForTest() {
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Runs `handler` as the first event of a running loop, which then waits for the test.
int runLoop(QCoreApplication &app, const std::function<void()> &handler) {
  QTimer::singleShot(0, &app, handler);
  QSocketNotifier fromTest(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&fromTest, &QSocketNotifier::activated, &app, [&] {
    waitForTest();
    platform::log("next event");
    QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

// A real fault, not a signal sent: a write to a page that allows none.
void crashByWrite() {
  void *page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int *>(page) = 1;
}

void raiseFrom(int signalNumber) {
  platform::log("before the crash");
  platform::log("last line");
  if (signalNumber == SIGABRT)
    std::abort();
  if (signalNumber == 0)
    crashByWrite();
  else
    std::raise(signalNumber);
}

int crashIn(int argc, char **argv, int signalNumber) {
  QCoreApplication app(argc, argv);
  return runLoop(app, [signalNumber] { raiseFrom(signalNumber); });
}

int run(const std::string &mode, int argc, char **argv) {
  if (mode == "no-application") {
    platform::log("before the application");
    waitForTest();
    {
      QCoreApplication app(argc, argv);
      platform::log("with the application");
    }
    platform::log("after the application");
    waitForTest();
    return 0;
  }
  if (mode == "idle") {
    QCoreApplication app(argc, argv);
    platform::log("starting up");
    return runLoop(app, [] {
      platform::log("first");
      platform::log("second");
    });
  }
  if (mode == "worker") {
    QCoreApplication app(argc, argv);
    return runLoop(app, [] {
      platform::log("main before");
      std::thread([] { platform::log("worker"); }).join();
      platform::log("main after");
      QCoreApplication::quit();
    });
  }
  if (mode == "bound") {
    QCoreApplication app(argc, argv);
    return runLoop(app, [] {
      for (int i = 0; i < 1000; ++i)
        platform::log("line %d %@", i, QString(90, QLatin1Char('x')));
      // The loop cannot run meanwhile: what the test reads now was written past the bound.
      waitForTest();
      QCoreApplication::quit();
    });
  }
  if (mode == "nonblocking") {
    // A non-blocking stderr that takes little at a time, as a pipe nobody reads fast enough.
    ::fcntl(STDERR_FILENO, F_SETPIPE_SZ, 4096);
    ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) | O_NONBLOCK);
    QCoreApplication app(argc, argv);
    return runLoop(app, [] {
      for (int i = 0; i < 1000; ++i)
        platform::log("line %d %@", i, QString(90, QLatin1Char('x')));
      QCoreApplication::quit();
    });
  }
  if (mode == "qt-warning") {
    QCoreApplication app(argc, argv);
    return runLoop(app, [] {
      platform::log("before the warning");
      qWarning("a Qt warning");
      platform::log("after the warning");
      QCoreApplication::quit();
    });
  }
  if (mode == "exit-in-handler") {
    QCoreApplication app(argc, argv);
    return runLoop(app, [] {
      platform::log("one");
      platform::log("two");
      std::exit(3);
    });
  }
  if (mode == "return-from-main") {
    QCoreApplication app(argc, argv);
    runLoop(app, [] {
      platform::log("one");
      QCoreApplication::quit();
    });
    platform::log("after the loop");
    return 0;
  }
  if (mode == "return-from-main-application-kept") {
    auto *app = new QCoreApplication(argc, argv); // never deleted: only exit is left to flush
    runLoop(*app, [] {
      platform::log("one");
      QCoreApplication::quit();
    });
    platform::log("after the loop");
    return 0;
  }
  if (mode == "loop-returned") {
    QCoreApplication app(argc, argv);
    runLoop(app, [] {
      platform::log("one");
      QCoreApplication::quit();
    });
    // Nothing flushes from here on: the lines must be out already.
    (void)!::write(STDERR_FILENO, "|", 1);
    std::_Exit(0);
  }
  if (mode == "worker-crashes") {
    QCoreApplication app(argc, argv);
    return runLoop(app, [] {
      platform::log("before the crash");
      platform::log("last line");
      std::thread(crashByWrite).join();
    });
  }
  static const std::map<std::string, int> crashes = {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGILL", SIGILL},
                                                     {"SIGFPE", SIGFPE},   {"SIGABRT", SIGABRT}, {"bad-write", 0}};
  if (const auto it = crashes.find(mode); it != crashes.end())
    return crashIn(argc, argv, it->second);
  std::fprintf(stderr, "log_child: no case %s\n", mode.c_str());
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  // Crashes on purpose: no core files.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Qt's messages too, whatever stderr is.
  qputenv("QT_FORCE_STDERR_LOGGING", "1");
  qunsetenv("QT_MESSAGE_PATTERN");
  // The lines go to stderr only, not to this machine's log.
  platform::SyslogSink sink("/nonexistent/lumitack-log-test");
  platform::setLogSink(&sink);
  return run(argc > 1 ? argv[1] : "", argc, argv);
}
