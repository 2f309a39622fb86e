#include "platform/foundation/LogStderr.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

// The held lines. Static and never reallocated, so that a crash's signal handler can write them
// as they lie, without a lock: `size` bytes are whole lines, of which `written` are out already
// (a flush under way). A line is copied in before `size` covers it.
struct Held {
  char bytes[kStderrBatchBytes];
  std::atomic<size_t> size{0};
  std::atomic<size_t> written{0};
};
Held held;

// Taken for every line and every flush: stderr gets the lines in the order they took it.
std::mutex mutex;

// The application object whose event loop flushes the held lines, and its thread; lines are held
// only while it exists, up to exit.
QCoreApplication *holdingApp = nullptr;
pthread_t holdingThread;
bool exiting = false;

// One write(2), tried again after a signal and, on a non-blocking stderr that is full, once it
// takes more (a batch is many lines: giving up there would lose them all). Async-signal-safe.
// Nothing written (-1 or 0) when stderr is closed, broken, or full for a second.
ssize_t writeSome(const char *data, size_t size) {
  for (;;) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return -1;
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    const int ready = ::poll(&out, 1, 1000);
    if (ready == 0 || (ready < 0 && errno != EINTR))
      return -1;
  }
}

void writeAll(const char *data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = writeSome(data + done, size - done);
    // As for any write to stderr: a closed or broken stderr loses the rest.
    if (n <= 0)
      break;
    done += size_t(n);
  }
}

// What is held and not yet out, written; async-signal-safe, for the crash handler too.
void writeHeld() {
  const size_t size = held.size.load();
  for (size_t done = held.written.load(); done < size;) {
    const ssize_t n = writeSome(held.bytes + done, size - done);
    if (n <= 0)
      break;
    done += size_t(n);
    held.written.store(done);
  }
}

void flushLocked() {
  writeHeld();
  // In this order, so that a crash in between never writes the same bytes again.
  held.size.store(0);
  held.written.store(0);
}

void append(std::string_view line) {
  const size_t size = held.size.load();
  std::memcpy(held.bytes + size, line.data(), line.size());
  held.size.store(size + line.size());
}

// The signals that end the process with what it was doing; the actions they had before.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previousActions[std::size(kFatalSignals)];

// Async-signal-safe: no lock (the crash may have come while one was taken), no allocation.
void onFatalSignal(int signalNumber, siginfo_t *info, void *context) {
  const int savedErrno = errno;
  writeHeld();
  errno = savedErrno;
  size_t i = 0;
  while (kFatalSignals[i] != signalNumber)
    ++i;
  // Handed over to the action there before (the address sanitizer's, a crash reporter's, the
  // default), put back as it was: this one's work is done.
  const struct sigaction &previous = previousActions[i];
  ::sigaction(signalNumber, &previous, nullptr);
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signalNumber, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // Sent again, it arrives as this handler returns, still at the instruction that faulted, and
    // ends the process as it would have, core dump included.
    ::raise(signalNumber);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signalNumber);
  }
  // Ignored: a fault comes again as this returns, and the kernel ends the process as before.
}

void installCrashHandlers() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // On the alternate stack where there is one (the sanitizer's), for a stack overflow.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(kFatalSignals[i], &action, &previousActions[i]);
  }
}

// Qt's own messages (warnings) go to stderr, after the lines logged before them.
QtMessageHandler qtHandler = nullptr;
void flushThenHandle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  flushLogStderr();
  qtHandler(type, context, message);
}

void flushAtExit() {
  const std::lock_guard lock(mutex);
  flushLocked();
  // Destructors that run after this one write their lines at once.
  exiting = true;
}

// Once per process: exit, a fork (whose child must not write the parent's lines again), Qt's
// messages and the fatal signals get the held lines out.
void installProcessHooks() {
  qtHandler = qInstallMessageHandler(flushThenHandle);
  // No handler to hand the messages to: Qt's own default again.
  if (!qtHandler)
    qInstallMessageHandler(nullptr);
  std::atexit(flushAtExit);
  ::pthread_atfork(
      [] {
        mutex.lock();
        flushLocked();
      },
      [] { mutex.unlock(); }, [] { mutex.unlock(); });
  installCrashHandlers();
}

// Starts holding this thread's lines when it is the application object's, whose event loop then
// writes them. Called with `mutex` taken.
bool startHolding() {
  QCoreApplication *app = QCoreApplication::instance();
  // The process's first thread, where an application object is made, is the one whose thread
  // id is the process id; asking Qt about any other thread would make it a QThread object.
  if (!app || exiting || ::gettid() != ::getpid() || app->thread() != QThread::currentThread())
    return false;
  QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread());
  if (!dispatcher)
    return false;
  static std::once_flag processHooks;
  std::call_once(processHooks, installProcessHooks);
  // Every turn of the loop: before it waits, and when it wakes (a loop told to quit returns
  // without waiting again).
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &flushLogStderr);
  QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &flushLogStderr);
  QObject::connect(app, &QCoreApplication::aboutToQuit, &flushLogStderr);
  QObject::connect(app, &QObject::destroyed, [] {
    const std::lock_guard lock(mutex);
    flushLocked();
    holdingApp = nullptr;
  });
  holdingApp = app;
  holdingThread = ::pthread_self();
  return true;
}

bool holdsThisLine() {
  if (exiting)
    return false;
  if (!holdingApp)
    return startHolding();
  return ::pthread_equal(::pthread_self(), holdingThread) != 0;
}

} // namespace

void writeLogLineToStderr(std::string_view lineAndFeed) {
  const std::lock_guard lock(mutex);
  if (holdsThisLine()) {
    if (held.size.load() + lineAndFeed.size() > kStderrBatchBytes)
      flushLocked();
    if (lineAndFeed.size() <= kStderrBatchBytes) {
      append(lineAndFeed);
      return;
    }
  } else {
    flushLocked();
  }
  writeAll(lineAndFeed.data(), lineAndFeed.size());
}

void flushLogStderr() {
  if (held.size.load(std::memory_order_relaxed) == 0)
    return;
  const std::lock_guard lock(mutex);
  flushLocked();
}

} // namespace platform
