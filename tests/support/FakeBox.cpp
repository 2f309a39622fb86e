/*
 * Runs the fake box as a child process and reads back what it saw. The constructor passes port 0
 * and waits for the line that names the port taken; if that fails, port_ stays 0 and isRunning()
 * is false. The box records its events in a file in a temporary directory, and the queries parse
 * that file afresh through recordLines(), so a result is a snapshot and nothing is cached.
 */
#include "tests/support/FakeBox.h"

#include <QHostAddress>
#include <QTcpServer>

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <sys/prctl.h>

namespace testing_support {

FakeBox::FakeBox(const QStringList &answers, const QString &code) {
  QStringList arguments{QStringLiteral("--port"),   QStringLiteral("0"),
                        QStringLiteral("--code"),   code,
                        QStringLiteral("--record"), dir_.filePath(QStringLiteral("record.jsonl"))};
  for (const QString &answer : answers)
    arguments << QStringLiteral("--answer") << answer;
  process_.setProgram(QStringLiteral(LUMITACK_FAKEBOX));
  process_.setArguments(arguments);
  // A file, not a pipe: the box prints every key, and nobody needs to drain it.
  process_.setStandardOutputFile(dir_.filePath(QStringLiteral("stdout.txt")));
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The box goes with the test, even when the test crashes.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process_.start();
  if (!process_.waitForStarted())
    return;
  QFile out(dir_.filePath(QStringLiteral("stdout.txt")));
  waitFor([&] {
    // A box that has exited ends the wait at once, with port_ still 0.
    if (process_.state() != QProcess::Running)
      return true;
    if (!out.isOpen() && !out.open(QIODevice::ReadOnly))
      return false;
    // Starts over at each try, since an earlier read may have met half a line.
    out.seek(0);
    const QByteArray first = out.readLine();
    const QByteArray prefix = "listening on 127.0.0.1:";
    if (!first.startsWith(prefix) || !first.endsWith('\n'))
      return false;
    port_ = quint16(first.mid(prefix.size()).trimmed().toUInt());
    return true;
  });
}

FakeBox::~FakeBox() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
}

QList<QByteArray> FakeBox::recordLines() const {
  QFile file(dir_.filePath(QStringLiteral("record.jsonl")));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  // A complete file ends in a line break, so split gives an empty last piece and dropping it loses
  // nothing: "a\nb\n" gives a, b and an empty piece, while "a\nb" gives a and the unfinished b.
  QList<QByteArray> lines = file.readAll().split('\n');
  // The last line may still be half written.
  if (!lines.isEmpty())
    lines.removeLast();
  return lines;
}

QList<BoxRequest> FakeBox::requests() const {
  QList<BoxRequest> requests;
  for (const QByteArray &line : recordLines()) {
    // A line that is not JSON yields an empty object, whose kind matches neither branch below.
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString kind = event.value(QLatin1String("event")).toString();
    const int sequence = event.value(QLatin1String("seq")).toInt();
    if (kind == QLatin1String("request")) {
      BoxRequest r;
      r.sequence = sequence;
      r.connection = event.value(QLatin1String("connection")).toInt();
      r.atMs = event.value(QLatin1String("t")).toDouble();
      r.method = event.value(QLatin1String("method")).toString();
      r.target = event.value(QLatin1String("target")).toString();
      r.path = event.value(QLatin1String("path")).toString();
      for (const QJsonValue &pair : event.value(QLatin1String("pairs")).toArray()) {
        const QJsonArray p = pair.toArray();
        r.pairs.append({p.at(0).toString(), p.at(1).toString()});
        if (p.at(0).toString() == QLatin1String("code") && r.code.isNull())
          r.code = p.at(1).toString();
        if (p.at(0).toString() == QLatin1String("key") && r.key.isNull())
          r.key = p.at(1).toString();
      }
      requests.append(r);
    } else if (kind == QLatin1String("answer")) {
      // Answers are tied to requests by sequence number and looked up among those read so far, so
      // a request has to stand before its answer in the record. One without an answer keeps
      // answeredMs empty.
      for (BoxRequest &r : requests)
        if (r.sequence == sequence)
          r.answeredMs = event.value(QLatin1String("t")).toDouble();
    }
  }
  return requests;
}

QStringList FakeBox::keys() const {
  QStringList keys;
  for (const BoxRequest &r : requests())
    keys.append(r.key);
  return keys;
}

QList<QPair<int, qint64>> FakeBox::closedConnections() const {
  QList<QPair<int, qint64>> closed;
  for (const QByteArray &line : recordLines()) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    // The byte count is read as a double because toInt() would give 0 for a number beyond the
    // range of int.
    if (event.value(QLatin1String("event")).toString() == QLatin1String("closed"))
      closed.append({event.value(QLatin1String("connection")).toInt(),
                     qint64(event.value(QLatin1String("bodyBytesSent")).toDouble())});
  }
  return closed;
}

bool FakeBox::waitForRequests(int count, int timeoutMs) const {
  return waitFor([&] { return requests().size() >= count; }, timeoutMs);
}

QString refusedHost() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  // Read before close(), as a server that no longer listens reports port 0.
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("127.0.0.1:%1").arg(port);
}

} // namespace testing_support
