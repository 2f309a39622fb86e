#include "platform/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {
namespace {

bool needsEscape(char16_t u) { return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029; }

void appendEscaped(QString &out, const QString &text) {
  // Nearly every argument has nothing to escape: it goes in whole.
  if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return needsEscape(c.unicode()); })) {
    out += text;
    return;
  }
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\n') {
      out += QLatin1String("\\n");
    } else if (u == '\r') {
      out += QLatin1String("\\r");
    } else if (u == '\t') {
      out += QLatin1String("\\t");
    } else if (needsEscape(u)) {
      out += QStringLiteral("\\x{%1}").arg(unsigned(u), 0, 16);
    } else {
      out += c;
    }
  }
}

QString argText(const LogArg &arg) {
  if (const auto *s = std::get_if<QString>(&arg))
    return *s;
  if (const auto *u = std::get_if<std::uint64_t>(&arg))
    return QString::number(*u);
  return QString::number(std::get<std::int64_t>(arg));
}

LogSink *installedSink = nullptr;

} // namespace

QString formatLogLine(const char *format, std::initializer_list<LogArg> args) {
  QString out;
  out.reserve(qsizetype(std::strlen(format)) + 32);
  auto next = args.begin();
  const auto take = [&]() -> QString {
    if (next == args.end())
      return QString();
    return argText(*next++);
  };
  const char *p = format;
  while (*p) {
    // The format's own text up to the next '%', in one go.
    const char *literal = p;
    while (*p && *p != '%')
      ++p;
    if (p > literal)
      out += QLatin1String(literal, p - literal);
    if (!*p)
      break;
    if (std::strncmp(p, "%@", 2) == 0 || std::strncmp(p, "%d", 2) == 0) {
      appendEscaped(out, take());
      p += 2;
    } else if (std::strncmp(p, "%lu", 3) == 0) {
      appendEscaped(out, take());
      p += 3;
    } else if (std::strncmp(p, "%%", 2) == 0) {
      out += QLatin1Char('%');
      p += 2;
    } else {
      out += QLatin1Char('%');
      p += 1;
    }
  }
  return out;
}

SyslogSink::SyslogSink(QByteArray socketPath, std::chrono::milliseconds retryInterval)
    : socketPath_(std::move(socketPath)), retryInterval_(retryInterval) {}

SyslogSink::~SyslogSink() { disconnect(); }

bool SyslogSink::connect() {
  const auto now = std::chrono::steady_clock::now();
  if (nextTry_ && now < *nextTry_)
    return false;
  sockaddr_un address{};
  if (socketPath_.size() >= qsizetype(sizeof(address.sun_path)))
    return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.constData(), size_t(socketPath_.size()));
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
    nextTry_.reset();
    return true;
  }
  disconnect();
  nextTry_ = now + retryInterval_;
  return false;
}

void SyslogSink::disconnect() {
  if (socket_ >= 0)
    ::close(socket_);
  socket_ = -1;
}

const QByteArray &SyslogSink::header() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != headerSecond_) {
    headerSecond_ = now.tv_sec;
    tm local{};
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    // The C locale's month names, as syslog(3) writes them, whatever the user's locale.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[96];
    const int n = std::snprintf(
        text, sizeof text, "<%d>%s %2d %02d:%02d:%02d lumitack-remote[%d]: ", LOG_USER | LOG_NOTICE,
        months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(::getpid()));
    header_ = QByteArray(text, std::clamp(n, 0, int(sizeof text) - 1));
  }
  return header_;
}

void SyslogSink::send(const QByteArray &utf8) {
  if (socket_ < 0 && !connect())
    return;
  datagram_ = header();
  datagram_ += utf8;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ssize_t sent;
    do
      sent = ::send(socket_, datagram_.constData(), size_t(datagram_.size()), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent >= 0)
      return;
    // The daemon went away (restarted): connect once more, at once, as syslog(3) does.
    disconnect();
    nextTry_.reset();
    if (!connect())
      return;
  }
}

void SyslogSink::write(const QString &line) {
  QByteArray mirrored = line.toUtf8();
  const std::lock_guard lock(mutex_);
  send(mirrored);
  // One write for the line and its end, so that lines from elsewhere never cut into it.
  mirrored += '\n';
  for (qsizetype done = 0; done < mirrored.size();) {
    const ssize_t n = ::write(STDERR_FILENO, mirrored.constData() + done, size_t(mirrored.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += n;
  }
}

LogSink *setLogSink(LogSink *sink) {
  LogSink *previous = installedSink;
  installedSink = sink;
  return previous;
}

LogSink &logSink() {
  static SyslogSink systemSink;
  return installedSink ? *installedSink : systemSink;
}

} // namespace platform
