#pragma once

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace testing_support {

// "127.0.0.1:PORT" with nothing listening on PORT: connections are refused.
QString refusedHost();

// One request as the fake box received it.
struct BoxRequest {
  int sequence = 0;
  int connection = 0;
  double atMs = 0;                  // the box's clock
  std::optional<double> answeredMs; // when its answer went out, if it did
  QString method;
  QString target; // as sent: path and encoded query
  QString path;
  QList<QPair<QString, QString>> pairs; // the query, decoded
  QString code, key;                    // the first "code" and "key" values
};

// The fake set-top box (tools/fakebox) on loopback for one test: it answers with the given
// answers in order (see `fakebox --help`), then as the real box does for `code`.
class FakeBox {
public:
  explicit FakeBox(const QStringList &answers = {}, const QString &code = QStringLiteral("1234"));
  ~FakeBox();
  FakeBox(const FakeBox &) = delete;
  FakeBox &operator=(const FakeBox &) = delete;

  bool isRunning() const { return port_ != 0; }
  quint16 port() const { return port_; }
  // The value for the bundle setting "remoteControlHost".
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  QList<BoxRequest> requests() const;
  QStringList keys() const;
  // Bytes of body sent on each connection that has closed, by connection number.
  QList<QPair<int, qint64>> closedConnections() const;
  // Spins the event loop until the box has received `count` requests.
  bool waitForRequests(int count, int timeoutMs = 5000) const;

private:
  QList<QByteArray> recordLines() const;

  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
};

} // namespace testing_support
