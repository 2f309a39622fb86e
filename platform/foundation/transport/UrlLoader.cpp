#include "platform/foundation/transport/UrlLoader.h"

#include "platform/foundation/transport/HttpAnswerReader.h"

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

namespace platform::transport {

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

void sendRequest(const UrlRequest &request, UrlCompletion completion) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || !completion)
    return;
  // Owned by the application object, so a request still running at the end goes with it.
  auto *loader = new UrlLoader(request, std::move(completion), app);
  loader->start();
}

} // namespace platform::transport
