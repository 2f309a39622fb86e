#pragma once

#include "tools/fakebox/Answer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace fakebox {

// A set-top box's remote-control endpoint on loopback: HTTP/1.1 with keep-alive. It answers each
// request with the next scripted answer (then as the real box does), records every request and
// prints every key as it arrives.
class FakeBox final : public QObject {
public:
  FakeBox(QString code, QList<Answer> script, const QString &recordPath);

  // On 127.0.0.1; port 0 picks a free one.
  bool listen(quint16 port);
  quint16 port() const { return server_.serverPort(); }
  QString errorString() const { return error_; }

  // For the connections.
  Answer nextAnswer();
  const QString &code() const { return code_; }
  int nextSequence() { return ++sequence_; }
  double elapsedMs() const { return clock_.nsecsElapsed() / 1e6; }
  void record(QJsonObject event);

private:
  void acceptConnections();

  QString code_;
  QList<Answer> script_;
  QTcpServer server_;
  QElapsedTimer clock_;
  QFile record_;
  QString error_;
  int sequence_ = 0;
  int connections_ = 0;
};

} // namespace fakebox
