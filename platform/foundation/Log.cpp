#include "platform/foundation/Log.h"

#include "platform/foundation/LogStderr.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {
namespace {

// A line's bytes, kept from line to line so that formatting one allocates nothing.
class LineBuffer {
public:
  // Room for `more` bytes at the end; commit() says how many were written.
  char *reserve(size_t more) {
    if (!data_ || capacity_ - size_ < more)
      grow(size_ + more);
    return data_.get() + size_;
  }
  void commit(const char *end) { size_ = size_t(end - data_.get()); }
  void append(const char *text, size_t n) {
    std::memcpy(reserve(n), text, n);
    size_ += n;
  }
  void clear() {
    size_ = 0;
    // One huge line does not keep its memory for the rest of the run.
    if (capacity_ > kKeptCapacity) {
      data_.reset();
      capacity_ = 0;
    }
  }
  std::string_view view() const { return {data_.get(), size_}; }

private:
  static constexpr size_t kKeptCapacity = 64 * 1024;
  void grow(size_t needed) {
    const size_t capacity = std::max({needed, capacity_ * 2, size_t(256)});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_)
      std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

bool needsEscape(char16_t u) { return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029; }

char *appendEscape(char *d, char16_t u) {
  *d++ = '\\';
  if (u == '\n') {
    *d++ = 'n';
  } else if (u == '\r') {
    *d++ = 'r';
  } else if (u == '\t') {
    *d++ = 't';
  } else {
    *d++ = 'x';
    *d++ = '{';
    d = std::to_chars(d, d + 4, unsigned(u), 16).ptr;
    *d++ = '}';
  }
  return d;
}

// The longest a code unit gets: an escape such as "\x{2029}".
constexpr size_t kMaxBytesPerUnit = 8;

// Text as UTF-8, its control characters escaped when `escape` says so. Units are UTF-16, or
// Latin-1 bytes (a byte is the code point of the same number). A lone surrogate reads as '?', as
// QString::toUtf8 writes it.
template <class Unit> void appendText(LineBuffer &out, const Unit *s, size_t n, bool escape) {
  char *d = out.reserve(n * kMaxBytesPerUnit);
  const Unit *const end = s + n;
  while (s < end) {
    const char16_t u = char16_t(*s++);
    // Printable ASCII, nearly all there is, first, with a single test.
    if (char16_t(u - 0x20) < 0x5f) {
      *d++ = char(u);
    } else if (escape && needsEscape(u)) {
      d = appendEscape(d, u);
    } else if (u < 0x80) {
      *d++ = char(u);
    } else if (u < 0x800) {
      *d++ = char(0xc0 | (u >> 6));
      *d++ = char(0x80 | (u & 0x3f));
    } else if (!QChar::isSurrogate(u)) {
      *d++ = char(0xe0 | (u >> 12));
      *d++ = char(0x80 | ((u >> 6) & 0x3f));
      *d++ = char(0x80 | (u & 0x3f));
    } else if (QChar::isHighSurrogate(u) && s < end && QChar::isLowSurrogate(char16_t(*s))) {
      const char32_t c = QChar::surrogateToUcs4(u, char16_t(*s++));
      *d++ = char(0xf0 | (c >> 18));
      *d++ = char(0x80 | ((c >> 12) & 0x3f));
      *d++ = char(0x80 | ((c >> 6) & 0x3f));
      *d++ = char(0x80 | (c & 0x3f));
    } else {
      *d++ = '?';
    }
  }
  out.commit(d);
}

// The line as UTF-8, for a sink that takes bytes.
class Utf8Out {
public:
  explicit Utf8Out(LineBuffer &buffer) : out_(buffer) {}
  void literal(const char *text, size_t n) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    if (std::all_of(bytes, bytes + n, [](unsigned char c) { return c < 0x80; }))
      out_.append(text, n);
    else
      appendText(out_, bytes, n, false);
  }
  void text(QStringView s) { appendText(out_, s.utf16(), size_t(s.size()), true); }
  void ascii(const unsigned char *s, size_t n) { appendText(out_, s, n, true); }
  template <class Int> void number(Int value) {
    char *d = out_.reserve(24);
    out_.commit(std::to_chars(d, d + 24, value).ptr);
  }

private:
  LineBuffer &out_;
};

// The line as a QString, for any other sink.
class QStringOut {
public:
  explicit QStringOut(QString &line) : out_(line) {}
  void literal(const char *text, size_t n) { out_ += QLatin1StringView(text, qsizetype(n)); }
  void text(QStringView s) { append(s); }
  void ascii(const unsigned char *s, size_t n) {
    append(QLatin1StringView(reinterpret_cast<const char *>(s), qsizetype(n)));
  }
  template <class Int> void number(Int value) {
    char text[24];
    const char *end = std::to_chars(text, text + sizeof text, value).ptr;
    out_ += QLatin1StringView(text, end - text);
  }

private:
  template <class Text> void append(Text s) {
    // Nearly every argument has nothing to escape: it goes in whole.
    if (std::none_of(s.begin(), s.end(), [](auto c) { return needsEscape(QChar(c).unicode()); })) {
      out_ += s;
      return;
    }
    for (const auto c : s) {
      const char16_t u = QChar(c).unicode();
      if (needsEscape(u)) {
        char escape[kMaxBytesPerUnit];
        out_ += QLatin1StringView(escape, appendEscape(escape, u) - escape);
      } else {
        out_ += QChar(u);
      }
    }
  }
  QString &out_;
};

template <class Out> void appendArg(Out &out, const LogArg &arg) {
  if (const auto *s = std::get_if<QStringView>(&arg)) {
    out.text(*s);
  } else if (const auto *s = std::get_if<QUtf8StringView>(&arg)) {
    // Plain ASCII, as nearly every such argument is, is the same bytes in Latin-1; anything else
    // is read as QString reads UTF-8, bad sequences included.
    const auto *bytes = reinterpret_cast<const unsigned char *>(s->data());
    const size_t n = size_t(s->size());
    if (std::all_of(bytes, bytes + n, [](unsigned char c) { return c < 0x80; }))
      out.ascii(bytes, n);
    else
      out.text(QString::fromUtf8(*s));
  } else if (const auto *u = std::get_if<std::uint64_t>(&arg)) {
    out.number(*u);
  } else {
    out.number(std::get<std::int64_t>(arg));
  }
}

template <class Out> void format(Out &out, const char *format, std::initializer_list<LogArg> args) {
  auto next = args.begin();
  const auto take = [&] {
    if (next != args.end())
      appendArg(out, *next++);
  };
  const char *p = format;
  while (*p) {
    // The format's own text up to the next '%', in one go; its bytes are Latin-1.
    const char *literal = p;
    while (*p && *p != '%')
      ++p;
    if (p > literal)
      out.literal(literal, size_t(p - literal));
    if (!*p)
      break;
    if (p[1] == '@' || p[1] == 'd') {
      take();
      p += 2;
    } else if (p[1] == 'l' && p[2] == 'u') {
      take();
      p += 3;
    } else if (p[1] == '%') {
      out.literal("%", 1);
      p += 2;
    } else {
      out.literal("%", 1);
      p += 1;
    }
  }
}

// This thread's buffer; a line logged while another is being written (a sink that logs) gets one
// of its own.
thread_local LineBuffer threadBuffer;
thread_local bool threadBufferInUse = false;

// Fills this thread's buffer with one line and its line feed, and hands it to `use`.
template <class Fill, class Use> void withUtf8Line(const Fill &fill, const Use &use) {
  LineBuffer own;
  const bool reuse = !threadBufferInUse;
  LineBuffer &buffer = reuse ? threadBuffer : own;
  threadBufferInUse = true;
  buffer.clear();
  fill(buffer);
  buffer.append("\n", 1);
  use(buffer.view());
  if (reuse)
    threadBufferInUse = false;
}

std::chrono::nanoseconds coarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

LogSink *installedSink = nullptr;

} // namespace

QString formatLogLine(const char *format, std::initializer_list<LogArg> args) {
  QString line;
  line.reserve(qsizetype(std::strlen(format)) + 32);
  QStringOut out(line);
  platform::format(out, format, args);
  return line;
}

void LogSink::writeUtf8(std::string_view lineAndFeed) {
  lineAndFeed.remove_suffix(1);
  write(QString::fromUtf8(lineAndFeed.data(), qsizetype(lineAndFeed.size())));
}

namespace detail {
void writeLine(LogSink &sink, const char *format, std::initializer_list<LogArg> args) {
  if (sink.takesUtf8())
    withUtf8Line(
        [&](LineBuffer &buffer) {
          Utf8Out out(buffer);
          platform::format(out, format, args);
        },
        [&](std::string_view text) { sink.writeUtf8(text); });
  else
    sink.write(formatLogLine(format, args));
}
} // namespace detail

SyslogSink::SyslogSink(QByteArray socketPath, std::chrono::milliseconds retryInterval)
    : socketPath_(std::move(socketPath)), retryInterval_(retryInterval) {}

SyslogSink::~SyslogSink() {
  disconnect();
  // The lines it held are out once it has gone.
  flushLogStderr();
}

bool SyslogSink::connect() {
  const auto now = coarseNow();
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

void SyslogSink::send(std::string_view utf8) {
  // While the daemon is missing this is all a line costs here: no header, no datagram.
  if (socket_ < 0 && !connect())
    return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The header and the line in one datagram, gathered where they lie.
    const QByteArray &head = header();
    iovec parts[2] = {{const_cast<char *>(head.constData()), size_t(head.size())},
                      {const_cast<char *>(utf8.data()), utf8.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t sent;
    do
      sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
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
  // A line made already: only its encoding, in the same reused buffer.
  withUtf8Line([&](LineBuffer &buffer) { appendText(buffer, line.utf16(), size_t(line.size()), false); },
               [&](std::string_view text) { writeUtf8(text); });
}

void SyslogSink::writeUtf8(std::string_view lineAndFeed) {
  const std::lock_guard lock(mutex_);
  send(lineAndFeed.substr(0, lineAndFeed.size() - 1));
  writeLogLineToStderr(lineAndFeed);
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
