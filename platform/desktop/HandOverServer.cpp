/*
 * Accepts connections on a listening socket and reads one hand-over message from each, driven by
 * the event loop. An accepted peer gets an entry in peers_, keyed by its descriptor, with a read
 * notifier and a deadline timer. Readable bytes go through readFrom to parseHandOver; a whole
 * message is acknowledged, its connection dropped and its token passed to the receiver. Bad input,
 * a hang-up and the deadline end in drop too, which removes the entry and closes the descriptor.
 */
#include "platform/desktop/HandOverServer.h"

#include "platform/desktop/HandOver.h"
#include "platform/foundation/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// One turn of the event loop takes this many connections at most; the rest wait for the next.
constexpr int kAcceptsPerTurn = 16;
// After running out of descriptors, the listener rests this long instead of spinning.
constexpr int kRestMs = 200;

} // namespace

struct HandOverServer::Peer {
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> timer;
  // Gathers the message across reads, as a stream socket may deliver it in pieces.
  QByteArray bytes;
};

HandOverServer::HandOverServer(int listener, Receiver receiver, Limits limits, QObject *parent)
    : QObject(parent), listener_(listener), receiver_(std::move(receiver)), limits_(limits),
      notifier_(new QSocketNotifier(listener, QSocketNotifier::Read, this)) {
  QObject::connect(notifier_, &QSocketNotifier::activated, this, &HandOverServer::acceptPending);
}

HandOverServer::~HandOverServer() {
  for (auto &[fd, peer] : peers_) {
    // The notifier goes first, so that it never watches a closed descriptor.
    peer->notifier.reset();
    ::close(fd);
  }
}

void HandOverServer::acceptPending() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        refuse(QStringLiteral("Hand-over: out of descriptors, not accepting for a moment"));
        notifier_->setEnabled(false);
        QTimer::singleShot(kRestMs, this, [this] { notifier_->setEnabled(true); });
      }
      // Other errors end the turn too, such as EAGAIN once the queue is empty.
      return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      refuse(QStringLiteral("Hand-over refused: the peer is another user's process"));
      ::close(fd);
      continue;
    }
    if (int(peers_.size()) >= limits_.connections) {
      refuse(QStringLiteral("Hand-over refused: too many connections at once"));
      ::close(fd);
      continue;
    }
    auto entry = std::make_unique<Peer>();
    entry->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // Captures the descriptor, not the Peer: readFrom looks it up again and does nothing when the
    // entry is gone.
    QObject::connect(entry->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
    entry->timer = std::make_unique<QTimer>();
    entry->timer->setSingleShot(true);
    QObject::connect(entry->timer.get(), &QTimer::timeout, this, [this, fd] {
      refuse(QStringLiteral("Hand-over refused: the peer sent no whole message in time"));
      drop(fd);
    });
    // Started once and not renewed by reads: a peer that sends a byte at a time still has answerMs
    // in total.
    entry->timer->start(limits_.answerMs);
    peers_.emplace(fd, std::move(entry));
  }
}

void HandOverServer::readFrom(int fd) {
  const auto it = peers_.find(fd);
  if (it == peers_.end())
    return;
  Peer &peer = *it->second;
  // Never more than one message's worth (and one byte to tell a longer one).
  char buffer[kLongestHandOverMessage + 1];
  // Stays above zero: parseHandOver answers Incomplete for 260 bytes at most, and the buffer holds
  // 262. With no room, recv would return 0 and look like a peer that left.
  const qsizetype room = qsizetype(sizeof buffer) - peer.bytes.size();
  const ssize_t n = ::recv(fd, buffer, size_t(room), 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR))
    return;
  if (n <= 0) {
    refuse(QStringLiteral("Hand-over refused: the peer left before a whole message"));
    drop(fd);
    return;
  }
  peer.bytes.append(buffer, n);
  const HandOverMessage message = parseHandOver(peer.bytes);
  switch (message.status) {
  case HandOverMessage::Status::Incomplete:
    return;
  case HandOverMessage::Status::Invalid:
    refuse(QStringLiteral("Hand-over refused: ") + QLatin1String(message.reason));
    drop(fd);
    return;
  case HandOverMessage::Status::Complete:
    break;
  }
  // A start that gave up waiting (this instance was busy) has said so to its user already.
  pollfd hangUp{fd, POLLRDHUP, 0};
  if (::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP))) {
    refuse(QStringLiteral("Hand-over dropped: the other start stopped waiting for it"));
    drop(fd);
    return;
  }
  ::send(fd, kHandOverAck, sizeof kHandOverAck - 1, MSG_NOSIGNAL);
  // The peer's entry is gone before the receiver runs; message holds its own copy of the token.
  drop(fd);
  if (receiver_)
    receiver_(message.activationToken);
}

void HandOverServer::drop(int fd) {
  const auto it = peers_.find(fd);
  if (it == peers_.end())
    return;
  // The notifier or the timer may be the one calling: they go at the next turn.
  it->second->notifier->setEnabled(false);
  it->second->notifier.release()->deleteLater();
  it->second->timer->stop();
  it->second->timer.release()->deleteLater();
  peers_.erase(it);
  ::close(fd);
}

void HandOverServer::refuse(const QString &line) {
  // Each distinct line has its own clock, started only when the line is logged, so a steady flood
  // still shows about once a second.
  QElapsedTimer &last = lastLogged_[line];
  if (last.isValid() && last.elapsed() < 1000)
    return;
  last.start();
  log("%@", line);
}

} // namespace platform
