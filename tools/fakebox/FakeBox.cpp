/*
 * Listens on loopback, gives each client a BoxConnection and holds what they share: the code, the
 * script, the counters and the record file. A record file that cannot be opened makes listen()
 * fail.
 */
#include "tools/fakebox/FakeBox.h"

#include "tools/fakebox/BoxConnection.h"

#include <QJsonDocument>

namespace fakebox {

FakeBox::FakeBox(QString code, QList<Answer> script, const QString &recordPath)
    : code_(std::move(code)), script_(std::move(script)) {
  clock_.start();
  if (!recordPath.isEmpty()) {
    record_.setFileName(recordPath);
    if (!record_.open(QIODevice::WriteOnly | QIODevice::Truncate))
      error_ = QStringLiteral("cannot write %1: %2").arg(recordPath, record_.errorString());
  }
  connect(&server_, &QTcpServer::newConnection, this, &FakeBox::acceptConnections);
}

bool FakeBox::listen(quint16 port) {
  if (!error_.isEmpty())
    return false;
  if (!server_.listen(QHostAddress::LocalHost, port)) {
    error_ = server_.errorString();
    return false;
  }
  return true;
}

// The script is shared by all connections; once empty, it yields a default Answer, whose kind is
// Auto.
Answer FakeBox::nextAnswer() { return script_.isEmpty() ? Answer{} : script_.takeFirst(); }

void FakeBox::record(QJsonObject event) {
  if (!record_.isOpen())
    return;
  event.insert("t", elapsedMs());
  record_.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
  // Flushed per event, so a test can read the file while the box runs.
  record_.flush();
}

void FakeBox::acceptConnections() {
  while (QTcpSocket *socket = server_.nextPendingConnection())
    new BoxConnection(*this, socket, ++connections_);
}

} // namespace fakebox
