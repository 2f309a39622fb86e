#include "platform/desktop/SwayIpc.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cstring>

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
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(int(deadline.remainingTime()))) {
    *why = socket.errorString();
    return false;
  }
  socket.write(encode(GetVersion, {}));
  if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(int(deadline.remainingTime()))) {
    *why = socket.errorString();
    return false;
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
    if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
      *why = QStringLiteral("no answer in %1 ms").arg(timeoutMs);
      return false;
    }
    decoder.feed(socket.readAll());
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

SwayIpcClient::SwayIpcClient(QObject *parent) : QObject(parent) {
  connect(&socket_, &QLocalSocket::connected, this, &SwayIpcClient::flush);
  connect(&socket_, &QLocalSocket::readyRead, this, &SwayIpcClient::readAll);
  connect(&socket_, &QLocalSocket::errorOccurred, this, [this] { fail(socket_.errorString()); });
  connect(&socket_, &QLocalSocket::disconnected, this, [this] { fail(QStringLiteral("sway closed the connection")); });
}

SwayIpcClient::~SwayIpcClient() {
  // No handler runs while the client goes.
  onBroken_ = nullptr;
  onEvent_ = nullptr;
  pending_.clear();
  socket_.disconnect(this);
  socket_.abort();
}

void SwayIpcClient::connectToServer(const QString &path) { socket_.connectToServer(path); }

void SwayIpcClient::send(std::uint32_t type, const QByteArray &payload, Reply reply) {
  if (broken_) {
    if (reply)
      reply(false, {});
    return;
  }
  pending_.emplace_back(type, std::move(reply));
  outgoing_.append(swayipc::encode(type, payload));
  flush();
}

void SwayIpcClient::flush() {
  // Writes wait for the connection: a local socket usually connects at once, but need not.
  if (socket_.state() != QLocalSocket::ConnectedState || outgoing_.isEmpty())
    return;
  socket_.write(outgoing_);
  outgoing_.clear();
}

void SwayIpcClient::readAll() {
  // A handler may delete this client.
  const QPointer<SwayIpcClient> self(this);
  decoder_.feed(socket_.readAll());
  swayipc::Message m;
  for (;;) {
    switch (decoder_.next(m)) {
    case swayipc::Decoder::Status::NeedMore:
      return;
    case swayipc::Decoder::Status::BadMagic:
      fail(QStringLiteral("not an i3-ipc message"));
      return;
    case swayipc::Decoder::Status::TooLong:
      fail(QStringLiteral("a message longer than 16 MiB"));
      return;
    case swayipc::Decoder::Status::Message:
      break;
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
}

void SwayIpcClient::fail(const QString &why) {
  if (broken_)
    return;
  broken_ = true;
  outgoing_.clear();
  socket_.abort();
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
