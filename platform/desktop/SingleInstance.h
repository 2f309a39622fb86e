#pragma once

#include "platform/desktop/CommandLine.h"

#include <QString>

#include <optional>

namespace platform {

// The folder of the lock and the hand-over socket: lumitack-remote/ in $XDG_RUNTIME_DIR, or, when
// that is unset, not absolute, or too long for a socket's path, /tmp/lumitack-remote-<uid>.
// The same for every start in a session, whatever the start's current folder or TMPDIR.
QString instanceFolder(const EnvironmentLookup &env, unsigned uid);

// instanceFolder for this process's environment and user.
QString sessionInstanceFolder();

// The token a second start passes on: XDG_ACTIVATION_TOKEN (Wayland), else DESKTOP_STARTUP_ID (X11).
QString activationTokenOf(const EnvironmentLookup &env);

// One instance per user session. The process that holds the lock (flock on instance.lock) is the
// instance and listens on instance.socket beside it; any other start hands its activation token
// over on that socket and ends. The kernel drops the lock with the process, so a crashed
// instance leaves only a socket file, which the next instance replaces.
class SingleInstance {
public:
  enum class Outcome {
    Instance,   // this process is the instance: listenerDescriptor() accepts hand-overs
    HandedOver, // the running instance took the hand-over: exit 0
    NoAnswer,   // another process holds the lock and does not answer: exit 1
    Unguarded,  // the folder is unsafe or unusable: run without the guard (logged)
  };
  struct Timing {
    int connectMs = 3000; // trying to reach a lock holder that is not listening yet
    int answerMs = 10000; // waiting for a starting instance's event loop to answer
  };

  explicit SingleInstance(QString folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance &) = delete;
  SingleInstance &operator=(const SingleInstance &) = delete;

  Outcome claim(const QString &activationToken, Timing timing);
  Outcome claim(const QString &activationToken) { return claim(activationToken, Timing{}); }
  // The listening socket while this process is the instance (non-blocking), else -1. Stays owned
  // here: it closes, and the socket file goes, before the lock is released.
  int listenerDescriptor() const { return listener_; }
  QString socketPath() const;

private:
  bool openSafeFolder();
  void listen();
  enum class Attempt { Answered, Refused, NotListening, Foreign };
  Attempt handOver(const QByteArray &message, int answerMs);

  QString folder_;
  int lock_ = -1;
  int listener_ = -1;
};

// The program's part: claims the instance for this session before Qt starts. A second start hands
// over and gets 0 to exit with; none means go on as the instance.
std::optional<int> claimSingleInstance(SingleInstance &instance);

} // namespace platform
