/*
 * Carries a signal out of its handler, where little is allowed, to a receiver that runs as
 * ordinary code. The constructor opens the pipe before it installs the handlers, `attach` sets the
 * receiver and starts the notifier, and `readPipe` hands over each byte as a signal number. The
 * pipe ends belong to the whole process, and a non-negative read end marks them as taken.
 */
#include "platform/desktop/SignalQuit.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Process-wide, as signal dispositions are: the handler may touch nothing else.
int pipeEnds[2] = {-1, -1};

extern "C" void onSignal(int signalNumber) {
  // The write may change errno while the interrupted code has yet to check its own.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // Non-blocking: with the pipe full, the signals already waiting in it are enough.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
  errno = savedErrno;
}

} // namespace

SignalQuit::SignalQuit() {
  if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  installed_ = true;
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : kSignals)
    ::sigaction(s, &action, nullptr);
}

SignalQuit::~SignalQuit() {
  if (!installed_)
    return;
  // The order matters: the notifier and the handlers must let go of the pipe before its
  // descriptors close.
  delete notifier_;
  for (const int s : kSignals)
    std::signal(s, SIG_DFL);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalQuit::attach(Receiver receiver) {
  receiver_ = std::move(receiver);
  // A later call only replaces the receiver.
  if (!installed_ || notifier_)
    return;
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, &SignalQuit::readPipe);
}

void SignalQuit::readPipe() {
  unsigned char bytes[16];
  // With 20 bytes waiting, 16 are read now and the other 4 keep the pipe readable, so the notifier
  // fires again. A failed read gives -1 and the loop is skipped.
  const ssize_t n = ::read(pipeEnds[0], bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i)
    if (receiver_)
      receiver_(bytes[i]);
}

const char *SignalQuit::nameOf(int signalNumber) {
  switch (signalNumber) {
  case SIGTERM:
    return "SIGTERM";
  case SIGINT:
    return "SIGINT";
  case SIGHUP:
    return "SIGHUP";
  default:
    return "a signal";
  }
}

} // namespace platform
