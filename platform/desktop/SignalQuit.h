#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace platform {

// SIGTERM, SIGINT and SIGHUP, turned into a call on the event loop: the handler only writes the
// signal's number to a pipe, which a socket notifier reads. Made before the Qt application, so
// that a signal that comes during start-up waits in the pipe; `attach` starts the reading.
class SignalQuit final : public QObject {
  Q_OBJECT

public:
  using Receiver = std::function<void(int signalNumber)>;

  SignalQuit();
  // Restores the signals' default actions.
  ~SignalQuit() override;
  SignalQuit(const SignalQuit &) = delete;
  SignalQuit &operator=(const SignalQuit &) = delete;

  // Needs the Qt application. The receiver runs on the event loop, once per signal received.
  void attach(Receiver receiver);

  // "SIGTERM" and the like, for the log.
  static const char *nameOf(int signalNumber);

private:
  void readPipe();

  bool installed_ = false; // the first one made installs the handlers; others stay idle
  QSocketNotifier *notifier_ = nullptr;
  Receiver receiver_;
};

} // namespace platform
