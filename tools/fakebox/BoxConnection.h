/*
 * Declares the per-client side of the fake box: a socket, its unread bytes and the state of the
 * answer under way. The object belongs to the FakeBox and deletes itself after the connection
 * ends.
 */
#pragma once

#include "tools/fakebox/Answer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpSocket>
#include <QTimer>

namespace fakebox {

class FakeBox;

// One client connection: reads requests one after the other and answers each in turn.
class BoxConnection final : public QObject {
public:
  BoxConnection(FakeBox &box, QTcpSocket *socket, int id);

private:
  struct Request {
    int sequence = 0;
    QByteArray method, target, path, version;
    QList<QPair<QString, QString>> pairs;
    QString code, key;
    bool closeAfter = false;
  };

  void readRequests();
  bool takeRequest(Request &request);
  void answer(const Request &request, Answer answer);
  void reply(const Request &request, int status, const QByteArray &body, const Answer &how);
  void writeHead(int status, qint64 length, const Answer &how, bool closeAfter);
  void sendMoreHugeBody();
  void answered(const Request &request, const QJsonObject &what);
  void finishAnswer(const Request &request);
  void closed();

  FakeBox &box_;
  QTcpSocket *socket_; // owned by this connection
  int id_;
  QByteArray buffer_;
  // Set from taking a request until its answer is finished; at most one answer is under way.
  bool busy_ = false;
  // No more requests are read; this can precede the recorded close, hence the separate flag below.
  bool gone_ = false;
  bool closedRecorded_ = false;
  bool hugeActive_ = false;
  qint64 bodyBytesSent_ = 0;
  qint64 hugeLeft_ = 0;
  Request hugeRequest_;
  QTimer trickle_;
};

} // namespace fakebox
