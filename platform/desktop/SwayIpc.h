#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace platform {

// sway's IPC (the i3-ipc protocol): each message is "i3-ipc", the payload's length and the
// message's type (both 32-bit, in the machine's byte order), then the payload (JSON or a command).
namespace swayipc {

enum Type : std::uint32_t { RunCommand = 0, Subscribe = 2, GetTree = 4, GetVersion = 7 };
// Events carry their type with the high bit set; the event handler gets it without.
inline constexpr std::uint32_t EventBit = 0x80000000u;
inline constexpr std::uint32_t WindowEvent = 3;
inline constexpr int HeaderSize = 14;
// A tree with hundreds of windows is about a megabyte; anything far past that is not sway.
inline constexpr std::uint32_t MaxPayload = 16u * 1024u * 1024u;

QByteArray encode(std::uint32_t type, const QByteArray &payload);

struct Message {
  std::uint32_t type = 0;
  QByteArray payload;
};

// Cuts a byte stream into messages; bytes may arrive in any pieces.
class Decoder {
public:
  enum class Status { NeedMore, Message, BadMagic, TooLong };
  void feed(const QByteArray &bytes);
  // One complete message, or why there is none. After BadMagic or TooLong the stream cannot be
  // trusted again: every later call answers the same.
  Status next(Message &out);
  qsizetype buffered() const { return buffer_.size(); }

private:
  QByteArray buffer_;
  Status broken_ = Status::NeedMore;
};

// Whether a sway answers on PATH within TIMEOUTMS (a connection and GET_VERSION); its
// human-readable version in VERSION, or why not in WHY.
bool probe(const QString &path, int timeoutMs, QString *version, QString *why);

} // namespace swayipc

// One connection to sway, used without blocking: requests are answered in order, events come
// between the answers.
class SwayIpcClient final : public QObject {
public:
  // `ok` false when the connection failed before the answer came.
  using Reply = std::function<void(bool ok, const QByteArray &payload)>;
  using Event = std::function<void(std::uint32_t type, const QByteArray &payload)>;

  explicit SwayIpcClient(QObject *parent = nullptr);
  ~SwayIpcClient() override;

  // A path that names no listening socket breaks the client here, before this returns; a full
  // backlog is waited for.
  void connectToServer(const QString &path);
  void send(std::uint32_t type, const QByteArray &payload, Reply reply);
  void setEventHandler(Event handler) { onEvent_ = std::move(handler); }
  // Called once when the connection is lost or the stream is broken; pending replies get false.
  void setBrokenHandler(std::function<void(const QString &why)> handler) { onBroken_ = std::move(handler); }
  bool isBroken() const { return broken_; }

private:
  void tryConnect();
  // What went wrong, or an empty string.
  QString flush();
  void readAll();
  void fail(const QString &why);
  void closeSocket();

  int fd_ = -1;
  bool connected_ = false;
  QByteArray path_; // as the file system names it
  QDeadlineTimer connectDeadline_;
  std::unique_ptr<QTimer> retry_;
  std::unique_ptr<QSocketNotifier> readable_;
  std::unique_ptr<QSocketNotifier> writable_;
  swayipc::Decoder decoder_;
  QByteArray outgoing_;
  std::deque<std::pair<std::uint32_t, Reply>> pending_;
  Event onEvent_;
  std::function<void(const QString &)> onBroken_;
  bool broken_ = false;
};

} // namespace platform
