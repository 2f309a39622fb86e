#include "platform/desktop/SwayIpc.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace swayipc {
namespace {

constexpr char Magic[] = "i3-ipc";
constexpr int MagicSize = 6;

std::uint32_t readWord(const char *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void appendWord(QByteArray &out, std::uint32_t v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out.append(bytes, sizeof v);
}

// A full backlog gives no event to wait for (an unconnected local socket polls writable at once),
// so connect() is tried again every ConnectRetryMs: by the client for ConnectWaitMs, by the probe
// until its deadline.
constexpr int ConnectRetryMs = 10;
constexpr int ConnectWaitMs = 3000;
constexpr qsizetype ReadChunk = 64 * 1024;
// Then the event loop runs again, even if sway keeps writing.
constexpr qsizetype ReadPerWake = 1024 * 1024;

QString closedBySway() { return QStringLiteral("sway closed the connection"); }
QString cannotConnect(int error) { return QStringLiteral("cannot connect: %1").arg(qt_error_string(error)); }
QString cannotSend(int error) { return QStringLiteral("cannot send: %1").arg(qt_error_string(error)); }
QString cannotRead(int error) { return QStringLiteral("cannot read: %1").arg(qt_error_string(error)); }
QString noConnectionIn(int ms) { return QStringLiteral("sway accepted no connection in %1 ms").arg(ms); }

// Why PATH cannot name a local socket, or an empty string. A path cut to fit, or an empty one
// (the abstract namespace), would name another socket.
QString unusablePath(const QByteArray &path) {
  constexpr qsizetype longest = sizeof(sockaddr_un::sun_path) - 1;
  if (path.isEmpty())
    return QStringLiteral("no socket path");
  if (path.contains('\0'))
    return QStringLiteral("a socket path with a NUL byte in it");
  if (path.size() > longest)
    return QStringLiteral("a socket path of %1 bytes, longer than the %2 a local socket can have")
        .arg(path.size())
        .arg(longest);
  return {};
}

enum class Connect { Done, Wait, Failed };

// One non-blocking connect() to a usable PATH; ERROR says why it failed.
Connect connectOnce(int fd, const QByteArray &path, int *error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
      return Connect::Done;
    switch (errno) {
    case EINTR:
      continue;
    case EISCONN: // an earlier try went through
      return Connect::Done;
    case EAGAIN: // the backlog is full
    case EINPROGRESS:
    case EALREADY:
      return Connect::Wait;
    default:
      *error = errno;
      return Connect::Failed;
    }
  }
}

ssize_t sendSome(int fd, const char *data, qsizetype size) {
  ssize_t n;
  do
    n = ::send(fd, data, size_t(size), MSG_NOSIGNAL); // a closed peer is an error, never SIGPIPE
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t recvSome(int fd, char *buffer, size_t size) {
  ssize_t n;
  do
    n = ::recv(fd, buffer, size, 0);
  while (n < 0 && errno == EINTR);
  return n;
}

// Whether FD became ready for EVENTS before DEADLINE.
bool waitUntil(int fd, short events, const QDeadlineTimer &deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
    if (ready < 0 && errno == EINTR)
      continue;
    return ready > 0;
  }
}

} // namespace

QByteArray encode(std::uint32_t type, const QByteArray &payload) {
  QByteArray out;
  out.reserve(HeaderSize + payload.size());
  out.append(Magic, MagicSize);
  appendWord(out, std::uint32_t(payload.size()));
  appendWord(out, type);
  out.append(payload);
  return out;
}

void Decoder::feed(const QByteArray &bytes) {
  if (broken_ == Status::NeedMore)
    buffer_.append(bytes);
}

Decoder::Status Decoder::next(Message &out) {
  if (broken_ != Status::NeedMore)
    return broken_;
  // A wrong magic shows as soon as its first bytes are in.
  const qsizetype seen = std::min<qsizetype>(buffer_.size(), MagicSize);
  if (std::memcmp(buffer_.constData(), Magic, size_t(seen)) != 0) {
    buffer_.clear();
    return broken_ = Status::BadMagic;
  }
  if (buffer_.size() < HeaderSize)
    return Status::NeedMore;
  const std::uint32_t length = readWord(buffer_.constData() + MagicSize);
  if (length > MaxPayload) {
    buffer_.clear();
    return broken_ = Status::TooLong;
  }
  if (buffer_.size() < HeaderSize + qsizetype(length))
    return Status::NeedMore;
  out.type = readWord(buffer_.constData() + MagicSize + 4);
  out.payload = buffer_.mid(HeaderSize, length);
  buffer_.remove(0, HeaderSize + length);
  return Status::Message;
}

bool probe(const QString &path, int timeoutMs, QString *version, QString *why) {
  // Once, at start-up, against a local socket: the wait is bounded and in practice well under a
  // millisecond (measured in the sway rig).
  const QDeadlineTimer deadline(timeoutMs);
  const QByteArray file = QFile::encodeName(path);
  if (*why = unusablePath(file); !why->isEmpty())
    return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = cannotConnect(errno);
    return false;
  }
  const auto closeFd = qScopeGuard([fd] { ::close(fd); });
  for (int error = 0;;) {
    const Connect c = connectOnce(fd, file, &error);
    if (c == Connect::Done)
      break;
    if (c == Connect::Failed) {
      *why = cannotConnect(error);
      return false;
    }
    if (deadline.hasExpired()) {
      *why = noConnectionIn(timeoutMs);
      return false;
    }
    const qint64 left = deadline.remainingTime(); // -1: no deadline
    ::poll(nullptr, 0, int(left < 0 ? ConnectRetryMs : std::min<qint64>(ConnectRetryMs, left)));
  }
  const QString noAnswer = QStringLiteral("no answer in %1 ms").arg(timeoutMs);
  const QByteArray request = encode(GetVersion, {});
  for (qsizetype sent = 0; sent < request.size();) {
    const ssize_t n = sendSome(fd, request.constData() + sent, request.size() - sent);
    if (n >= 0) {
      sent += n;
    } else if (errno != EAGAIN) {
      *why = cannotSend(errno);
      return false;
    } else if (!waitUntil(fd, POLLOUT, deadline)) {
      *why = noAnswer;
      return false;
    }
  }
  Decoder decoder;
  Message m;
  for (;;) {
    const Decoder::Status status = decoder.next(m);
    if (status == Decoder::Status::Message)
      break;
    if (status != Decoder::Status::NeedMore) {
      *why = QStringLiteral("not an i3-ipc answer");
      return false;
    }
    if (!waitUntil(fd, POLLIN, deadline)) {
      *why = noAnswer;
      return false;
    }
    char buffer[4096];
    const ssize_t n = recvSome(fd, buffer, sizeof buffer);
    if (n > 0) {
      decoder.feed(QByteArray(buffer, n));
    } else if (n == 0) {
      *why = closedBySway();
      return false;
    } else if (errno != EAGAIN) {
      *why = cannotRead(errno);
      return false;
    }
  }
  if (m.type != GetVersion) {
    *why = QStringLiteral("an answer of the wrong type");
    return false;
  }
  const QJsonObject v = QJsonDocument::fromJson(m.payload).object();
  *version = v.value(QLatin1String("human_readable")).toString();
  return true;
}

} // namespace swayipc

using swayipc::Connect;

SwayIpcClient::SwayIpcClient(QObject *parent) : QObject(parent) {}

SwayIpcClient::~SwayIpcClient() {
  // No handler runs while the client goes.
  onBroken_ = nullptr;
  onEvent_ = nullptr;
  pending_.clear();
  closeSocket();
}

void SwayIpcClient::connectToServer(const QString &path) {
  if (fd_ >= 0 || broken_)
    return;
  path_ = QFile::encodeName(path);
  if (const QString why = swayipc::unusablePath(path_); !why.isEmpty()) {
    fail(why);
    return;
  }
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    fail(swayipc::cannotConnect(errno));
    return;
  }
  connectDeadline_.setRemainingTime(swayipc::ConnectWaitMs);
  tryConnect();
}

void SwayIpcClient::tryConnect() {
  int error = 0;
  switch (swayipc::connectOnce(fd_, path_, &error)) {
  case Connect::Failed:
    fail(swayipc::cannotConnect(error));
    return;
  case Connect::Wait:
    if (connectDeadline_.hasExpired()) {
      fail(swayipc::noConnectionIn(swayipc::ConnectWaitMs));
      return;
    }
    if (!retry_) {
      retry_ = std::make_unique<QTimer>();
      retry_->setSingleShot(true);
      retry_->setInterval(swayipc::ConnectRetryMs);
      connect(retry_.get(), &QTimer::timeout, this, &SwayIpcClient::tryConnect);
    }
    retry_->start();
    return;
  case Connect::Done:
    break;
  }
  connected_ = true;
  readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(readable_.get(), &QSocketNotifier::activated, this, &SwayIpcClient::readAll);
  writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
  writable_->setEnabled(false);
  connect(writable_.get(), &QSocketNotifier::activated, this, [this] {
    if (const QString why = flush(); !why.isEmpty())
      fail(why);
  });
  if (const QString why = flush(); !why.isEmpty())
    fail(why);
}

void SwayIpcClient::send(std::uint32_t type, const QByteArray &payload, Reply reply) {
  if (broken_) {
    if (reply)
      reply(false, {});
    return;
  }
  pending_.emplace_back(type, std::move(reply));
  outgoing_.append(swayipc::encode(type, payload));
  // The failure is told from the event loop: a caller does not expect its reply, or the end of
  // the client, before send() returns.
  if (const QString why = flush(); !why.isEmpty())
    QTimer::singleShot(0, this, [this, why] { fail(why); });
}

QString SwayIpcClient::flush() {
  // Writes wait for the connection: a local socket usually connects at once, but need not.
  while (connected_ && !outgoing_.isEmpty()) {
    const ssize_t n = swayipc::sendSome(fd_, outgoing_.constData(), outgoing_.size());
    if (n < 0) {
      if (errno != EAGAIN)
        return swayipc::cannotSend(errno);
      // The rest goes when the socket can take it.
      writable_->setEnabled(true);
      return {};
    }
    outgoing_.remove(0, n);
  }
  if (writable_)
    writable_->setEnabled(false);
  return {};
}

void SwayIpcClient::readAll() {
  // A handler may delete this client.
  const QPointer<SwayIpcClient> self(this);
  QString ended;
  for (qsizetype total = 0; total < swayipc::ReadPerWake;) {
    char buffer[swayipc::ReadChunk];
    const ssize_t n = swayipc::recvSome(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.feed(QByteArray(buffer, n));
      total += n;
      continue;
    }
    // What came before the end is still read out below.
    if (n == 0)
      ended = swayipc::closedBySway();
    else if (errno != EAGAIN)
      ended = swayipc::cannotRead(errno);
    break;
  }
  swayipc::Message m;
  for (;;) {
    const swayipc::Decoder::Status status = decoder_.next(m);
    if (status == swayipc::Decoder::Status::NeedMore)
      break;
    if (status == swayipc::Decoder::Status::BadMagic) {
      fail(QStringLiteral("not an i3-ipc message"));
      return;
    }
    if (status == swayipc::Decoder::Status::TooLong) {
      fail(QStringLiteral("a message longer than 16 MiB"));
      return;
    }
    if (m.type & swayipc::EventBit) {
      if (onEvent_)
        onEvent_(m.type & ~swayipc::EventBit, m.payload);
      if (!self || broken_)
        return;
      continue;
    }
    if (pending_.empty() || pending_.front().first != m.type) {
      fail(QStringLiteral("an answer that matches no request"));
      return;
    }
    Reply reply = std::move(pending_.front().second);
    pending_.pop_front();
    if (reply)
      reply(true, m.payload);
    if (!self || broken_)
      return;
  }
  if (!ended.isEmpty())
    fail(ended);
}

void SwayIpcClient::closeSocket() {
  // Kept: this may be running from its own timeout.
  if (retry_)
    retry_->stop();
  readable_.reset();
  writable_.reset();
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
  connected_ = false;
}

void SwayIpcClient::fail(const QString &why) {
  if (broken_)
    return;
  broken_ = true;
  outgoing_.clear();
  closeSocket();
  const QPointer<SwayIpcClient> self(this);
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto &p : pending) {
    if (p.second)
      p.second(false, {});
    if (!self)
      return;
  }
  if (auto handler = std::move(onBroken_))
    handler(why);
}

} // namespace platform
