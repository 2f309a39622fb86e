#include "platform/foundation/UrlConnection.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------------------------------------
// HttpAnswerReader

HttpAnswerReader::HttpAnswerReader(qint64 maximumBodyLength, qint64 maximumHeaderLength)
    : maximumBodyLength_(maximumBodyLength), maximumHeaderLength_(maximumHeaderLength) {}

HttpAnswerReader::State HttpAnswerReader::feed(QByteArrayView data) {
  if (state_ != State::NeedMore)
    return state_;
  if (!data.isEmpty())
    receivedAnything_ = true;
  QByteArray line;
  while (!data.isEmpty() && state_ == State::NeedMore) {
    switch (phase_) {
    case Phase::StatusLine:
    case Phase::Headers:
    case Phase::ChunkSize:
    case Phase::ChunkDataEnd:
    case Phase::Trailers:
      if (!takeLine(data, line))
        break;
      if (phase_ == Phase::StatusLine) {
        statusLine(line);
      } else if (phase_ == Phase::Headers) {
        if (line.isEmpty())
          headersDone();
        else
          headerLine(line);
      } else if (phase_ == Phase::ChunkSize) {
        const qsizetype end = line.indexOf(';');
        const QByteArray digits = (end >= 0 ? line.left(end) : line).trimmed();
        bool ok = !digits.isEmpty() && digits.size() <= 15;
        const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
        if (!ok || size < 0) {
          fail(QStringLiteral("The server sent a malformed chunk size"));
        } else if (size == 0) {
          phase_ = Phase::Trailers;
          headerBytes_ = 0;
        } else {
          remaining_ = size;
          phase_ = Phase::ChunkData;
        }
      } else if (phase_ == Phase::ChunkDataEnd) {
        if (line.isEmpty())
          phase_ = Phase::ChunkSize;
        else
          fail(QStringLiteral("The server sent a malformed chunk"));
      } else if (line.isEmpty()) { // Trailers
        complete();
      }
      break;
    case Phase::Body:
      if (framing_ == Framing::UntilClose) {
        appendBody(data, data.size());
      } else {
        appendBody(data, std::min<qint64>(remaining_, data.size()));
        if (state_ == State::NeedMore && remaining_ == 0)
          complete();
      }
      break;
    case Phase::ChunkData:
      appendBody(data, std::min<qint64>(remaining_, data.size()));
      if (state_ == State::NeedMore && remaining_ == 0)
        phase_ = Phase::ChunkDataEnd;
      break;
    case Phase::Done:
      return state_;
    }
  }
  return state_;
}

HttpAnswerReader::State HttpAnswerReader::endOfStream() {
  if (state_ != State::NeedMore)
    return state_;
  if (phase_ == Phase::Body && framing_ == Framing::UntilClose)
    complete();
  else if (!receivedAnything_)
    fail(QStringLiteral("The server closed the connection without answering"));
  else
    fail(QStringLiteral("The server closed the connection before the answer was complete"));
  return state_;
}

bool HttpAnswerReader::takeLine(QByteArrayView &data, QByteArray &line) {
  const qsizetype newline = data.indexOf('\n');
  const qsizetype taken = newline >= 0 ? newline + 1 : data.size();
  const bool inHeader = phase_ == Phase::StatusLine || phase_ == Phase::Headers || phase_ == Phase::Trailers;
  if (inHeader)
    headerBytes_ += taken;
  line_.append(data.first(newline >= 0 ? newline : data.size()));
  data = data.sliced(taken);
  if ((inHeader && headerBytes_ > maximumHeaderLength_) || line_.size() > maximumHeaderLength_) {
    fail(QStringLiteral("The server sent a header that is too long"));
    return false;
  }
  if (newline < 0)
    return false;
  if (line_.endsWith('\r'))
    line_.chop(1);
  line = std::move(line_);
  line_.clear();
  return true;
}

void HttpAnswerReader::statusLine(const QByteArray &line) {
  // "HTTP/1.1 200 OK": the version, a space, three digits, then an optional reason.
  const bool shaped = line.size() >= 12 && line.startsWith("HTTP/") && std::isdigit(uchar(line[5])) && line[6] == '.' &&
                      std::isdigit(uchar(line[7])) && line[8] == ' ' && std::isdigit(uchar(line[9])) &&
                      std::isdigit(uchar(line[10])) && std::isdigit(uchar(line[11])) &&
                      (line.size() == 12 || line[12] == ' ');
  const int status = shaped ? line.mid(9, 3).toInt() : 0;
  if (status < 100 || status > 599) {
    fail(QStringLiteral("The server's answer is not HTTP"));
    return;
  }
  status_ = status;
  contentLength_.reset();
  chunked_ = false;
  otherCoding_ = false;
  phase_ = Phase::Headers;
}

void HttpAnswerReader::headerLine(const QByteArray &line) {
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0 || line[0] == ' ' || line[0] == '\t')
    return; // not a field, or a folded continuation: nothing this reader needs
  const QByteArray name = line.left(colon).trimmed().toLower();
  const QByteArray value = line.mid(colon + 1).trimmed();
  if (name == "content-length") {
    // A list of equal values counts as one; anything else leaves the body's end unknown.
    for (const QByteArray &part : value.split(',')) {
      const QByteArray digits = part.trimmed();
      bool ok = !digits.isEmpty() && digits.size() <= 18 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      const qint64 length = ok ? digits.toLongLong(&ok) : -1;
      if (!ok || (contentLength_ && *contentLength_ != length)) {
        fail(QStringLiteral("The server sent an invalid Content-Length"));
        return;
      }
      contentLength_ = length;
    }
  } else if (name == "transfer-encoding") {
    // Chunked framing applies only when chunked is the last coding.
    for (const QByteArray &part : value.split(',')) {
      const QByteArray coding = part.trimmed().toLower();
      if (coding.isEmpty())
        continue;
      chunked_ = coding == "chunked";
      otherCoding_ = !chunked_;
    }
  }
}

void HttpAnswerReader::headersDone() {
  if (status_ < 200) {
    if (status_ == 101) {
      fail(QStringLiteral("The server switched protocols"));
      return;
    }
    phase_ = Phase::StatusLine; // an interim answer; the real one follows
    headerBytes_ = 0;
    return;
  }
  phase_ = Phase::Body;
  if (status_ == 204 || status_ == 304) {
    complete();
  } else if (chunked_ || otherCoding_) {
    framing_ = chunked_ ? Framing::Chunked : Framing::UntilClose;
    phase_ = chunked_ ? Phase::ChunkSize : Phase::Body;
  } else if (contentLength_) {
    framing_ = Framing::Length;
    remaining_ = *contentLength_;
    if (remaining_ == 0)
      complete();
  } else {
    framing_ = Framing::UntilClose;
  }
}

void HttpAnswerReader::appendBody(QByteArrayView &data, qint64 count) {
  const qint64 room = maximumBodyLength_ < 0 ? count : std::max<qint64>(0, maximumBodyLength_ - body_.size());
  const qint64 kept = std::min(count, room);
  body_.append(data.first(kept));
  data = data.sliced(count);
  remaining_ -= count;
  if (maximumBodyLength_ < 0 || body_.size() < maximumBodyLength_)
    return;
  // Full: stop here, unless this was exactly the last byte of a body of known length.
  if (kept == count && framing_ == Framing::Length && remaining_ == 0)
    return;
  truncated_ = true;
  complete();
}

void HttpAnswerReader::complete() {
  phase_ = Phase::Done;
  state_ = State::Complete;
}

void HttpAnswerReader::fail(const QString &why) {
  phase_ = Phase::Done;
  state_ = State::Failed;
  failure_ = why;
}

// ---------------------------------------------------------------------------------------------
// The loading of one request

namespace {

struct Target {
  QString host;         // for the connection
  quint16 port = 80;    // for the connection
  QByteArray hostField; // the Host header
  QByteArray path;      // path and query, as written in the URL
};

// Only plain http URLs whose path and query are already encoded: the text goes on the request
// line as it stands, so it may not hold a space or a line break.
std::optional<Target> parseTarget(const QString &text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || !url.userInfo().isEmpty())
    return std::nullopt;
  const QString prefix = QStringLiteral("http://");
  if (!text.startsWith(prefix, Qt::CaseInsensitive))
    return std::nullopt;
  const qsizetype start = prefix.size();
  qsizetype end = text.size();
  for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = text.indexOf(c, start);
    if (at >= 0)
      end = std::min(end, at);
  }
  QString path = text.mid(end);
  if (const qsizetype hash = path.indexOf(QLatin1Char('#')); hash >= 0)
    path.truncate(hash);
  if (!path.startsWith(QLatin1Char('/')))
    path.prepend(QLatin1Char('/'));
  for (const QChar c : path)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
      return std::nullopt;
  Target target;
  target.host = url.host(QUrl::FullyEncoded);
  target.port = quint16(url.port(80));
  const QString bracketed =
      target.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + target.host + QLatin1Char(']') : target.host;
  target.hostField =
      (url.port() >= 0 ? bracketed + QLatin1Char(':') + QString::number(url.port()) : bracketed).toLatin1();
  target.path = path.toLatin1();
  return target;
}

QString seconds(double s) { return QString::number(s, 'g', 3) + QStringLiteral(" s"); }

// One request over a connection of its own. It ends exactly once, through `finish`.
class UrlLoader final : public QObject {
public:
  UrlLoader(const UrlRequest &request, UrlCompletion completion, QObject *parent)
      : QObject(parent), request_(request), completion_(std::move(completion)), reader_(request.maximumBodyLength) {}

  void start() {
    const std::optional<Target> target = parseTarget(request_.url);
    if (!target) {
      fail(UrlError::Code::BadUrl, QStringLiteral("Unsupported or invalid URL"));
      return;
    }
    target_ = *target;
    // Precise: a coarse timer may fire up to 5% early, and the time-outs are promises.
    idleTimer_.setSingleShot(true);
    idleTimer_.setTimerType(Qt::PreciseTimer);
    totalTimer_.setSingleShot(true);
    totalTimer_.setTimerType(Qt::PreciseTimer);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
      fail(UrlError::Code::TimedOut,
           QStringLiteral("The request timed out: no answer within %1").arg(seconds(request_.timeoutInterval)));
    });
    connect(&totalTimer_, &QTimer::timeout, this, [this] {
      fail(UrlError::Code::TimedOut, QStringLiteral("The request timed out: the answer took longer than %1")
                                         .arg(seconds(request_.maximumDuration)));
    });
    idleTimer_.start(std::max(1, int(request_.timeoutInterval * 1000)));
    if (request_.maximumDuration > 0)
      totalTimer_.start(std::max(1, int(request_.maximumDuration * 1000)));

    // The box is on the local network: no proxy, whatever the environment says, and no lookup
    // for an address written as one.
    if (QHostAddress literal; literal.setAddress(target_.host)) {
      addresses_ = {literal};
      connectToNextAddress();
    } else {
      lookupId_ = QHostInfo::lookupHost(target_.host, this, &UrlLoader::hostFound);
    }
  }

  ~UrlLoader() override {
    if (lookupId_ >= 0)
      QHostInfo::abortHostLookup(lookupId_);
    closePendingSocket();
  }

private:
  void hostFound(const QHostInfo &info) {
    lookupId_ = -1;
    addresses_ = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses_.isEmpty()) {
      fail(UrlError::Code::CannotFindHost, QStringLiteral("Host not found"));
      return;
    }
    connectToNextAddress();
  }

  // The connection is made here rather than by QTcpSocket: when the server resets a connection
  // before QTcpSocket has seen it established, QTcpSocket calls connect() again on the same socket,
  // which opens a second connection to the box for the same request. Here a connection is tried
  // once per address, and only a refused or unreachable one moves on to the next address.
  void connectToNextAddress() {
    closePendingSocket();
    if (addresses_.isEmpty()) {
      fail(UrlError::Code::CannotConnect, connectFailure(lastConnectError_));
      return;
    }
    const QHostAddress address = addresses_.takeFirst();
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!toSocketAddress(address, target_.port, storage, length)) {
      lastConnectError_ = EAFNOSUPPORT;
      connectToNextAddress();
      return;
    }
    pendingFd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (pendingFd_ < 0) {
      lastConnectError_ = errno;
      connectToNextAddress();
      return;
    }
    if (::connect(pendingFd_, reinterpret_cast<const sockaddr *>(&storage), length) == 0) {
      connectionMade();
      return;
    }
    if (errno != EINPROGRESS) {
      connectFailed(errno);
      return;
    }
    connectNotifier_ = std::make_unique<QSocketNotifier>(pendingFd_, QSocketNotifier::Write);
    connect(connectNotifier_.get(), &QSocketNotifier::activated, this, [this] {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(pendingFd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
      if (error == 0)
        connectionMade();
      else
        connectFailed(error);
    });
  }

  // A server that was never reached may be tried at the next address; one that was reached and
  // then dropped the connection is an answer for this request, and is never tried again.
  void connectFailed(int error) {
    lastConnectError_ = error;
    const bool neverReached = error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH ||
                              error == EADDRNOTAVAIL || error == EAFNOSUPPORT || error == ETIMEDOUT;
    if (neverReached) {
      connectToNextAddress();
      return;
    }
    closePendingSocket();
    reader_.endOfStream();
    answerRead();
  }

  void connectionMade() {
    connectNotifier_.reset();
    const int fd = std::exchange(pendingFd_, -1);
    socket_.setReadBufferSize(64 * 1024);
    connect(&socket_, &QTcpSocket::readyRead, this, &UrlLoader::readAnswer);
    connect(&socket_, &QTcpSocket::disconnected, this, &UrlLoader::serverClosed);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &UrlLoader::socketError);
    if (!socket_.setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
      ::close(fd);
      fail(UrlError::Code::CannotConnect, socket_.errorString());
      return;
    }
    sendRequest();
  }

  void closePendingSocket() {
    connectNotifier_.reset();
    if (pendingFd_ >= 0)
      ::close(std::exchange(pendingFd_, -1));
  }

  static bool toSocketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &storage, socklen_t &length) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
      auto *in = reinterpret_cast<sockaddr_in *>(&storage);
      in->sin_family = AF_INET;
      in->sin_port = htons(port);
      in->sin_addr.s_addr = htonl(address.toIPv4Address());
      length = sizeof *in;
      return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
      auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(port);
      const Q_IPV6ADDR bytes = address.toIPv6Address();
      std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
      const QString scope = address.scopeId();
      if (!scope.isEmpty()) {
        bool numeric = false;
        const uint index = scope.toUInt(&numeric);
        in6->sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
      }
      length = sizeof *in6;
      return true;
    }
    return false;
  }

  static QString connectFailure(int error) {
    switch (error) {
    case ECONNREFUSED:
      return QStringLiteral("Connection refused");
    case ETIMEDOUT:
      return QStringLiteral("Connection timed out");
    case ENETUNREACH:
      return QStringLiteral("Network unreachable");
    case EHOSTUNREACH:
      return QStringLiteral("Host unreachable");
    default:
      return QStringLiteral("The connection failed: %1").arg(qt_error_string(error));
    }
  }

  void sendRequest() {
    QByteArray head = request_.httpMethod + ' ' + target_.path + " HTTP/1.1\r\nHost: " + target_.hostField +
                      "\r\nConnection: close\r\n\r\n";
    sentRequest_ = true;
    socket_.write(head);
  }

  void readAnswer() {
    while (!done_ && socket_.bytesAvailable() > 0) {
      const QByteArray chunk = socket_.read(16 * 1024);
      if (chunk.isEmpty())
        break;
      idleTimer_.start();
      if (reader_.feed(chunk) != HttpAnswerReader::State::NeedMore)
        answerRead();
    }
  }

  void serverClosed() {
    if (done_)
      return;
    readAnswer();
    if (done_)
      return;
    reader_.endOfStream();
    answerRead();
  }

  void socketError(QAbstractSocket::SocketError error) {
    if (done_)
      return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
      serverClosed();
      return;
    }
    UrlError::Code code = UrlError::Code::ConnectionLost;
    if (error == QAbstractSocket::HostNotFoundError)
      code = UrlError::Code::CannotFindHost;
    else if (error == QAbstractSocket::ConnectionRefusedError || !connected())
      code = UrlError::Code::CannotConnect;
    fail(code, socket_.errorString());
  }

  bool connected() const { return sentRequest_ || socket_.state() == QAbstractSocket::ConnectedState; }

  void answerRead() {
    if (reader_.state() == HttpAnswerReader::State::Complete) {
      UrlResponse response;
      response.statusCode = reader_.statusCode();
      response.bodyTruncated = reader_.bodyTruncated();
      finish(response, reader_.body(), std::nullopt);
    } else if (reader_.state() == HttpAnswerReader::State::Failed) {
      const auto code = reader_.receivedAnything() ? UrlError::Code::BadServerResponse : UrlError::Code::ConnectionLost;
      fail(code, reader_.failure());
    }
  }

  // The description names the server, never the URL: its query may carry a secret.
  void fail(UrlError::Code code, const QString &description) {
    const QString where =
        target_.hostField.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromLatin1(target_.hostField));
    finish(std::nullopt, QByteArray(), UrlError{code, description + where});
  }

  void finish(const std::optional<UrlResponse> &response, const QByteArray &body,
              const std::optional<UrlError> &error) {
    if (done_)
      return;
    done_ = true;
    idleTimer_.stop();
    totalTimer_.stop();
    if (lookupId_ >= 0)
      QHostInfo::abortHostLookup(std::exchange(lookupId_, -1));
    closePendingSocket();
    disconnect(&socket_, nullptr, this, nullptr);
    socket_.abort();
    // Always from the event loop, never inside the caller's own call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::move(completion_), response, body, error] { completion(response, body, error); },
        Qt::QueuedConnection);
    deleteLater();
  }

  UrlRequest request_;
  UrlCompletion completion_;
  HttpAnswerReader reader_;
  Target target_;
  QTcpSocket socket_;
  QTimer idleTimer_;
  QTimer totalTimer_;
  QList<QHostAddress> addresses_;
  int lookupId_ = -1;
  int pendingFd_ = -1;
  int lastConnectError_ = 0;
  std::unique_ptr<QSocketNotifier> connectNotifier_;
  bool sentRequest_ = false;
  bool done_ = false;
};

} // namespace

void sendAsynchronousRequest(const UrlRequest &request, UrlCompletion completion) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || !completion)
    return;
  // Owned by the application object, so a request still running at the end goes with it.
  auto *loader = new UrlLoader(request, std::move(completion), app);
  loader->start();
}

} // namespace platform
