#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace platform {

// The running instance's end of the hand-over socket. Everything on it is treated as hostile: a
// peer of another user, garbage, a peer that never writes and a flood of connections are each
// refused with one log line, and none of them holds up the event loop.
class HandOverServer final : public QObject {
  Q_OBJECT

public:
  struct Limits {
    int answerMs = 1000; // a peer that has not sent a whole message by then is dropped
    int connections = 8; // peers served at once; more are closed at once
  };
  using Receiver = std::function<void(const QString &activationToken)>;

  // `listener` is a listening, non-blocking socket; it stays the caller's to close.
  HandOverServer(int listener, Receiver receiver, Limits limits, QObject *parent = nullptr);
  HandOverServer(int listener, Receiver receiver, QObject *parent = nullptr)
      : HandOverServer(listener, std::move(receiver), Limits{}, parent) {}
  ~HandOverServer() override;

  int openConnectionsForTesting() const { return int(peers_.size()); }

private:
  struct Peer;
  void acceptPending();
  void readFrom(int fd);
  void drop(int fd);
  // Refusals are logged at most once a second each: a flood must not flood the log too.
  void refuse(const QString &line);

  int listener_;
  Receiver receiver_;
  Limits limits_;
  QSocketNotifier *notifier_;
  std::map<int, std::unique_ptr<Peer>> peers_;
  std::map<QString, QElapsedTimer> lastLogged_;
};

} // namespace platform
