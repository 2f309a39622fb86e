/*
 * Serves one client socket: bytes gather in a buffer, complete requests are cut from it, and each
 * is recorded, matched with the next scripted answer and answered. While busy_ is set, further
 * requests wait in the buffer, which keeps answers in request order. Replies and huge bodies end
 * in finishAnswer(), which frees the connection for the next request or closes it; the other kinds
 * leave it busy. Every ending leads to closed(), which records the event once and schedules the
 * object's deletion.
 */
#include "tools/fakebox/BoxConnection.h"

#include "tools/fakebox/FakeBox.h"

#include <QJsonArray>

#include <cstdio>
#include <sys/socket.h>

namespace fakebox {
namespace {

// Applies while the blank line that ends the head has not arrived; the larger limit below covers
// everything waiting, including request bodies and requests sent ahead.
constexpr qsizetype kMaximumRequestHead = 64 * 1024;
constexpr qsizetype kMaximumBuffered = 1024 * 1024;

const char *reasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 204:
    return "No Content";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 400:
    return "Bad Request";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  default:
    // A scripted status outside the list still gets a valid status line, such as "418 Status".
    return "Status";
  }
}

QByteArray htmlPage(int status) {
  const QByteArray title = QByteArray::number(status) + ' ' + reasonPhrase(status);
  return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>\n";
}

QString decoded(const QByteArray &part) { return QString::fromUtf8(QByteArray::fromPercentEncoding(part)); }

// What a person watching the terminal sees of a text from the network: no control characters.
QByteArray printable(const QString &text) {
  // Only ASCII control bytes are replaced, so UTF-8 letters survive. A key sent as "a%0Ab" prints
  // as "a?b" and cannot start a second line.
  QByteArray out = text.toUtf8();
  for (char &c : out)
    if (uchar(c) < 0x20 || uchar(c) == 0x7f)
      c = '?';
  return out;
}

QJsonArray pairArray(const QList<QPair<QString, QString>> &pairs) {
  // An array of pairs keeps the order and repeated names, which a JSON object would lose.
  QJsonArray array;
  for (const auto &[name, value] : pairs)
    array.append(QJsonArray{name, value});
  return array;
}

} // namespace

BoxConnection::BoxConnection(FakeBox &box, QTcpSocket *socket, int id)
    : QObject(&box), box_(box), socket_(socket), id_(id) {
  socket_->setParent(this);
  connect(socket_, &QTcpSocket::readyRead, this, &BoxConnection::readRequests);
  connect(socket_, &QTcpSocket::disconnected, this, &BoxConnection::closed);
  connect(socket_, &QTcpSocket::bytesWritten, this, &BoxConnection::sendMoreHugeBody);
  connect(&trickle_, &QTimer::timeout, this, [this] {
    socket_->write("x", 1);
    ++bodyBytesSent_;
  });
  box_.record({{"event", "connected"}, {"connection", id_}});
  // Bytes may have arrived before readyRead was connected, and no further signal is certain to
  // announce them.
  readRequests();
}

void BoxConnection::readRequests() {
  if (gone_)
    return;
  // Read even while busy, so the size check also bounds what a client sends ahead of an unfinished
  // answer.
  buffer_.append(socket_->readAll());
  if (buffer_.size() > kMaximumBuffered) {
    socket_->abort();
    closed();
    return;
  }
  // An answer completed at once clears busy_, and the loop goes straight on to the next buffered
  // request; a delayed or unfinished one stops it.
  while (!busy_ && !gone_) {
    Request request;
    if (!takeRequest(request))
      break;
    request.sequence = box_.nextSequence();
    QJsonObject event{{"event", "request"},
                      {"seq", request.sequence},
                      {"connection", id_},
                      {"method", QString::fromLatin1(request.method)},
                      {"target", QString::fromLatin1(request.target)},
                      {"path", decoded(request.path)},
                      {"pairs", pairArray(request.pairs)}};
    box_.record(event);
    const bool rightCode = request.code == box_.code();
    std::printf("key %s%s\n", printable(request.key).constData(), rightCode ? "" : " (wrong code)");
    std::fflush(stdout);

    busy_ = true;
    // Taken when the request arrives, not when a delay ends, so the script follows request order
    // across connections too.
    const Answer next = box_.nextAnswer();
    if (next.delayMs > 0)
      QTimer::singleShot(next.delayMs, this, [this, request, next] {
        // The client may have left during the delay. The timer is also tied to this object and
        // does not fire after its deletion.
        if (!gone_)
          answer(request, next);
      });
    else
      answer(request, next);
  }
}

bool BoxConnection::takeRequest(Request &request) {
  const qsizetype end = buffer_.indexOf("\r\n\r\n");
  if (end < 0) {
    if (buffer_.size() > kMaximumRequestHead) {
      socket_->write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket_->disconnectFromHost();
      // Stops further reading at once, while closed() still gets to record the end when the socket
      // reports it.
      gone_ = true;
    }
    return false;
  }
  const QList<QByteArray> lines = buffer_.left(end).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  request.method = requestLine.value(0);
  request.target = requestLine.value(1);
  request.version = requestLine.value(2);
  qint64 contentLength = 0;
  bool keepAlive = false, close = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon <= 0)
      continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed().toLower();
    if (name == "content-length")
      contentLength = value.toLongLong();
    else if (name == "connection")
      (value.contains("close") ? close : keepAlive) = true;
  }
  // With the blank line at offset 100 and a Content-Length of 5, the request needs 100 + 4 + 5 =
  // 109 bytes. Nothing is removed until then, so the next call parses the head again.
  if (contentLength < 0 || buffer_.size() < end + 4 + contentLength)
    return false; // a request body: wait for all of it, then drop it
  buffer_.remove(0, end + 4 + contentLength);
  // HTTP/1.0 closes unless keep-alive is asked for, and other versions stay open unless close is
  // asked for; close wins when both appear.
  request.closeAfter = close || (request.version == "HTTP/1.0" && !keepAlive);

  QByteArray query;
  const qsizetype question = request.target.indexOf('?');
  request.path = question < 0 ? request.target : request.target.left(question);
  if (question >= 0)
    query = request.target.mid(question + 1);
  if (const qsizetype hash = query.indexOf('#'); hash >= 0)
    query.truncate(hash);
  // Splitting an empty query would give one empty pair, so a target without "?" is kept apart and
  // has no pairs.
  if (question >= 0) {
    for (const QByteArray &pair : query.split('&')) {
      const qsizetype eq = pair.indexOf('=');
      request.pairs.append({decoded(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : decoded(pair.mid(eq + 1))});
    }
  }
  for (const auto &[name, value] : request.pairs) {
    // The first value counts: "code=1&code=2" gives "1". A bare "code" leaves the string null, so
    // a later "code=2" can still fill it.
    if (name == QLatin1String("code") && request.code.isNull())
      request.code = value;
    else if (name == QLatin1String("key") && request.key.isNull())
      request.key = value;
  }
  return true;
}

void BoxConnection::answer(const Request &request, Answer how) {
  switch (how.kind) {
  case Answer::Kind::Auto:
    if (request.path != "/pub/remote_control")
      reply(request, 404, htmlPage(404), how);
    else if (request.code != box_.code())
      reply(request, 403, htmlPage(403), how);
    else
      reply(request, 200, QByteArray(), how);
    break;
  case Answer::Kind::Reply:
    reply(request, how.status, how.body, how);
    break;
  case Answer::Kind::None:
    break; // stays busy: later requests on this connection are never read
  case Answer::Kind::Reset: {
    answered(request, {{"kind", "reset"}});
    // A zero linger time makes the close a reset.
    const linger noLinger{1, 0};
    ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    socket_->abort();
    closed();
    break;
  }
  case Answer::Kind::Close:
    // Recorded before disconnecting, so that the answer event precedes the closed one. busy_ stays
    // set, so nothing more is answered.
    answered(request, {{"kind", "close"}});
    socket_->disconnectFromHost();
    break;
  case Answer::Kind::Trickle:
    // Announces 1073741824 bytes, so the client keeps waiting for more; at 300 ms a byte that
    // would take about ten years.
    writeHead(200, qint64(1) << 30, how, false);
    answered(request, {{"kind", "trickle"}});
    trickle_.start(how.trickleMs);
    break;
  case Answer::Kind::Huge:
    writeHead(200, how.hugeBytes, how, request.closeAfter);
    // The request is copied because the body may be finished from a later bytesWritten signal,
    // when the caller's request no longer exists.
    hugeRequest_ = request;
    hugeLeft_ = how.hugeBytes;
    hugeActive_ = true;
    sendMoreHugeBody();
    break;
  }
}

void BoxConnection::writeHead(int status, qint64 length, const Answer &how, bool closeAfter) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  if (how.chunked)
    head += "Transfer-Encoding: chunked\r\n";
  else
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  if (length > 0)
    head += "Content-Type: text/html; charset=utf-8\r\n";
  if (!how.location.isEmpty())
    head += "Location: " + how.location + "\r\n";
  if (closeAfter)
    head += "Connection: close\r\n";
  socket_->write(head + "\r\n");
}

void BoxConnection::reply(const Request &request, int status, const QByteArray &body, const Answer &how) {
  writeHead(status, body.size(), how, request.closeAfter);
  if (how.chunked) {
    // A chunk of size zero ends the body, so an empty body must not be sent as a chunk of its own.
    // "busy" goes out as a chunk of size 4, then the zero chunk; sizes are in hex, so 300 bytes
    // give "12c".
    if (!body.isEmpty())
      socket_->write(QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n");
    socket_->write("0\r\n\r\n");
  } else {
    socket_->write(body);
  }
  bodyBytesSent_ += body.size();
  answered(request, {{"kind", "reply"}, {"status", status}, {"bodyBytes", body.size()}});
  finishAnswer(request);
}

void BoxConnection::sendMoreHugeBody() {
  // bytesWritten fires for ordinary replies as well, and these must not start a huge body.
  if (!hugeActive_ || gone_)
    return;
  static const QByteArray block(64 * 1024, 'x');
  // Refills only while less than 256 KiB is waiting in the socket, so memory stays bounded for a
  // slow client. A body of 200000 bytes goes out in one call, as three blocks of 65536 and a rest
  // of 3392.
  while (hugeLeft_ > 0 && socket_->bytesToWrite() < 4 * block.size()) {
    const qint64 n = std::min<qint64>(hugeLeft_, block.size());
    socket_->write(block.constData(), n);
    hugeLeft_ -= n;
    bodyBytesSent_ += n;
  }
  if (hugeLeft_ == 0) {
    // Cleared first, so that later bytesWritten signals do not record and finish the same answer
    // again.
    hugeActive_ = false;
    answered(hugeRequest_, {{"kind", "huge"}, {"bodyBytes", bodyBytesSent_}});
    finishAnswer(hugeRequest_);
  }
}

void BoxConnection::answered(const Request &request, const QJsonObject &what) {
  QJsonObject event = what;
  event.insert("event", "answer");
  event.insert("seq", request.sequence);
  event.insert("connection", id_);
  box_.record(event);
}

void BoxConnection::finishAnswer(const Request &request) {
  busy_ = false;
  if (request.closeAfter)
    socket_->disconnectFromHost();
  else
    QMetaObject::invokeMethod(this, &BoxConnection::readRequests, Qt::QueuedConnection);
}

void BoxConnection::closed() {
  // Reached both from the disconnected signal and directly after abort(), so a second call must do
  // nothing.
  if (closedRecorded_)
    return;
  closedRecorded_ = true;
  gone_ = true;
  trickle_.stop();
  box_.record({{"event", "closed"}, {"connection", id_}, {"bodyBytesSent", bodyBytesSent_}});
  // Deletion waits for the event loop, as a signal of the socket, a child of this object, may
  // still be running.
  deleteLater();
}

} // namespace fakebox
