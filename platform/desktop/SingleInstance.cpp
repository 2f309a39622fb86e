/*
 * Uses a file lock to decide whether this process is the one instance; a process that loses passes
 * its activation token to the holder over a Unix socket. claimSingleInstance reads the token and
 * calls claim, which opens the folder and lock file, then alternates between trying the lock and
 * trying a hand-over until one settles the outcome or time runs out. The winner listens and keeps
 * both descriptors until its destructor runs; a loser talks over a short-lived socket of its own.
 * The socket file is replaced or removed only under the lock.
 */
#include "platform/desktop/SingleInstance.h"

#include "platform/desktop/HandOver.h"
#include "platform/foundation/Log.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.socket";
constexpr int kBacklog = 16;

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Never negative, because poll takes a negative timeout as a wait without end. Fractions are cut
// off: 0.7 ms left gives 0.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

bool socketAddress(const QString &path, sockaddr_un &address) {
  const QByteArray bytes = QFile::encodeName(path);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path needs room for its ending zero, which the memset supplies. With Linux's 108-byte
  // sun_path, 107 bytes fit and 108 do not.
  if (bytes.size() >= qsizetype(sizeof address.sun_path))
    return false;
  std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
  return true;
}

void closeDescriptor(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

} // namespace

QString instanceFolder(const EnvironmentLookup &env, unsigned uid) {
  const QString runtime = env("XDG_RUNTIME_DIR");
  if (runtime.startsWith(QLatin1Char('/'))) {
    const QString folder = runtime + QStringLiteral("/lumitack-remote");
    // Filled only to learn whether the whole socket path fits, file name included; the address
    // itself is dropped.
    sockaddr_un address;
    if (socketAddress(folder + QLatin1Char('/') + QLatin1String(kSocketName), address))
      return folder;
  }
  // Not TMPDIR: it may differ between two starts of the same session.
  return QStringLiteral("/tmp/lumitack-remote-%1").arg(uid);
}

QString sessionInstanceFolder() {
  return instanceFolder([](const char *name) { return qEnvironmentVariable(name); }, unsigned(::getuid()));
}

QString activationTokenOf(const EnvironmentLookup &env) {
  const QString token = env("XDG_ACTIVATION_TOKEN");
  // A variable that is set but empty counts as unset, so the second one is still asked.
  return token.isEmpty() ? env("DESKTOP_STARTUP_ID") : token;
}

SingleInstance::SingleInstance(QString folder) : folder_(std::move(folder)) {}

// A process that handed over has listener_ at -1, so it leaves the running instance's socket file
// in place.
SingleInstance::~SingleInstance() {
  // The socket file goes while the lock is still held: a newer instance binds only once it has
  // the lock, so this never removes its socket.
  if (listener_ >= 0)
    ::unlink(QFile::encodeName(socketPath()).constData());
  closeDescriptor(listener_);
  closeDescriptor(lock_);
}

QString SingleInstance::socketPath() const { return folder_ + QLatin1Char('/') + QLatin1String(kSocketName); }

bool SingleInstance::openSafeFolder() {
  const QByteArray folder = QFile::encodeName(folder_);
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
    log("Single instance: cannot create %@ (%@); starting without the instance lock", folder_, errorText(errno));
    return false;
  }
  // The folder is checked and the lock opened through this one descriptor, so both concern the
  // same folder even if the path is replaced in between. O_NOFOLLOW turns down a symbolic link as
  // the last part of the path.
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (dir < 0 || ::fstat(dir, &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    // Someone else's folder, or one others may enter, could hold a socket they listen on.
    log("Single instance: %@ is not a folder of this user alone; starting without the instance lock", folder_);
    if (dir >= 0)
      ::close(dir);
    return false;
  }
  // The lock file is never deleted: otherwise a later start could lock a new file while the holder
  // still has the old one.
  lock_ = ::openat(dir, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Saved at once, since close may overwrite errno.
  const int error = errno;
  ::close(dir);
  if (lock_ < 0) {
    log("Single instance: cannot open the lock in %@ (%@); starting without the instance lock", folder_,
        errorText(error));
    return false;
  }
  return true;
}

SingleInstance::Outcome SingleInstance::claim(const QString &activationToken, Timing timing) {
  if (!openSafeFolder())
    return Outcome::Unguarded;
  const QByteArray message = encodeHandOver(activationToken);
  // Limits the retries, not an attempt already under way: with the defaults, one begun at 2990 ms
  // may still wait 10000 ms for its answer.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timing.connectMs);
  for (;;) {
    // Tried again in each round, so this start becomes the instance if the holder ends meanwhile.
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
      // The lock alone makes this the instance: if listening fails, listener_ stays -1 and the
      // outcome is the same.
      listen();
      return Outcome::Instance;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      log("Single instance: cannot lock %@ (%@); starting without the instance lock", folder_, errorText(errno));
      return Outcome::Unguarded;
    }
    switch (handOver(message, timing.answerMs)) {
    case Attempt::Answered:
      return Outcome::HandedOver;
    case Attempt::Foreign:
      return Outcome::NoAnswer;
    // Covers a failed send, a timeout and a wrong or cut-off answer. Each retry connects anew and
    // sends the whole message again.
    case Attempt::Refused:
    case Attempt::NotListening:
      break;
    }
    // The holder is between its lock and its listen, is ending, or is busy with other peers.
    if (remainingMs(deadline) == 0) {
      log("Another instance holds the lock in %@ but does not answer", folder_);
      return Outcome::NoAnswer;
    }
    // Keeps the loop from spinning: 3000 ms allows at most about 150 rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SingleInstance::listen() {
  sockaddr_un address;
  if (!socketAddress(socketPath(), address))
    return;
  // The old file has to go first, as bind fails on a path that exists.
  const QByteArray path = QFile::encodeName(socketPath());
  // Holding the lock, no live instance listens there: the file is what a crashed one left.
  if (::unlink(path.constData()) == 0)
    log("Single instance: taking over the socket a previous instance left");
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener_, kBacklog) != 0) {
    log("Single instance: cannot listen on %@ (%@); a second start cannot reach this one", socketPath(),
        errorText(errno));
    closeDescriptor(listener_);
  }
}

SingleInstance::Attempt SingleInstance::handOver(const QByteArray &message, int answerMs) {
  sockaddr_un address;
  if (!socketAddress(socketPath(), address))
    return Attempt::NotListening;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return Attempt::NotListening;
  // Non-blocking: a full backlog says EAGAIN instead of waiting.
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    closeDescriptor(fd);
    return Attempt::NotListening;
  }
  // The kernel itself reports the peer's user. This comes before the send, so the token does not
  // go to another user's process.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    log("Single instance: the process on %@ is not this user's; nothing handed over", socketPath());
    closeDescriptor(fd);
    return Attempt::Foreign;
  }
  // A peer that closed makes the send fail, never raise SIGPIPE.
  if (::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) != message.size()) {
    // A partial send ends here too; the rest is not sent later.
    closeDescriptor(fd);
    return Attempt::Refused;
  }
  QByteArray answer;
  // One deadline for the whole answer: interrupted waits and answers arriving in pieces do not
  // extend it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answerMs);
  const QByteArrayView ack(kHandOverAck);
  while (answer.size() < ack.size()) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, remainingMs(deadline));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    char buffer[8];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    // Zero means the peer closed before its answer was complete.
    if (n <= 0)
      break;
    answer.append(buffer, n);
  }
  closeDescriptor(fd);
  // The bytes must match exactly: a short answer or extra bytes count as Refused.
  return answer == ack ? Attempt::Answered : Attempt::Refused;
}

std::optional<int> claimSingleInstance(SingleInstance &instance) {
  const QString token = activationTokenOf([](const char *name) { return qEnvironmentVariable(name); });
  if (!token.isEmpty() && !isHandOverToken(token.toUtf8()))
    log("Single instance: the activation token of this start is not usable; handing over without it");
  switch (instance.claim(token)) {
  // Unguarded goes on like Instance, but without a listener, so later starts cannot hand over to
  // it.
  case SingleInstance::Outcome::Instance:
  case SingleInstance::Outcome::Unguarded:
    return std::nullopt;
  case SingleInstance::Outcome::HandedOver:
    log("Another instance is running: handed over to it");
    return 0;
  case SingleInstance::Outcome::NoAnswer:
    return 1;
  }
  return std::nullopt;
}

} // namespace platform
