#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUtf8StringView>

#include <chrono>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

namespace platform {

// One argument of a log format: "%@" takes text, "%lu" an unsigned count, "%d" a signed integer.
// Text is only viewed, not copied: an argument lives as long as the call that formats it.
using LogArg = std::variant<QStringView, QUtf8StringView, std::uint64_t, std::int64_t>;

// Formats one log line. Control characters coming from arguments are escaped, so an argument can
// never split or forge a line; the format's own line feeds are kept as written.
QString formatLogLine(const char *format, std::initializer_list<LogArg> args);

// Where log lines go. The real sink writes the system log and mirrors each line to stderr.
class LogSink {
public:
  virtual ~LogSink() = default;
  virtual void write(const QString &line) = 0;
  // A sink that writes bytes takes each line here instead, formatted straight to UTF-8 (no QString
  // is made) with its line feed at the end; UTF-16 that UTF-8 cannot hold (a lone surrogate)
  // reads '?' there, as QString::toUtf8 writes it.
  virtual bool takesUtf8() const { return false; }
  virtual void writeUtf8(std::string_view lineAndFeed);
  // False for a sink that drops every line: the lines for it are not even formatted.
  virtual bool wantsLines() const { return true; }
};

// The system log, written to its socket as syslog(3) writes it ("<13>Mon DD HH:MM:SS
// lumitack-remote[pid]: line", user facility, notice level), and each line to stderr. Unlike
// syslog(3), which opens and connects a socket again for every line while there is no log
// daemon, the connection is kept, and a missing daemon is tried again at most once per
// `retryInterval`; meanwhile the lines still go to stderr, whole, the main thread's gathered into
// one write per turn of its event loop (LogStderr.h).
class SyslogSink final : public LogSink {
public:
  explicit SyslogSink(QByteArray socketPath = QByteArrayLiteral("/dev/log"),
                      std::chrono::milliseconds retryInterval = std::chrono::seconds(1));
  ~SyslogSink() override;
  SyslogSink(const SyslogSink &) = delete;
  SyslogSink &operator=(const SyslogSink &) = delete;
  void write(const QString &line) override;
  bool takesUtf8() const override { return true; }
  void writeUtf8(std::string_view lineAndFeed) override;

private:
  bool connect();
  void disconnect();
  void send(std::string_view utf8);
  const QByteArray &header();

  QByteArray socketPath_;
  std::chrono::nanoseconds retryInterval_;
  std::mutex mutex_;
  int socket_ = -1;
  // On the coarse monotonic clock, read per line while the daemon is missing.
  std::optional<std::chrono::nanoseconds> nextTry_;
  // The header of the second in `headerSecond_`, made again when the clock moves on.
  QByteArray header_;
  std::int64_t headerSecond_ = -1;
};

// Installs a sink for this process (none restores the system log); returns the previous one.
LogSink *setLogSink(LogSink *sink);
LogSink &logSink();

namespace detail {
inline LogArg toLogArg(const QString &s) { return QStringView(s); }
inline LogArg toLogArg(const char *s) { return QUtf8StringView(s); }
inline LogArg toLogArg(unsigned long v) { return std::uint64_t(v); }
inline LogArg toLogArg(unsigned long long v) { return std::uint64_t(v); }
inline LogArg toLogArg(unsigned v) { return std::uint64_t(v); }
inline LogArg toLogArg(int v) { return std::int64_t(v); }
inline LogArg toLogArg(long v) { return std::int64_t(v); }
inline LogArg toLogArg(long long v) { return std::int64_t(v); }
inline LogArg toLogArg(bool v) { return std::int64_t(v ? 1 : 0); }

// Formats the line for the sink (UTF-8 into this thread's reused buffer when it takes that) and
// hands it over.
void writeLine(LogSink &sink, const char *format, std::initializer_list<LogArg> args);
} // namespace detail

// One line in the system log.
template <class... Args> void log(const char *format, const Args &...args) {
  LogSink &sink = logSink();
  if (sink.wantsLines())
    detail::writeLine(sink, format, {detail::toLogArg(args)...});
}

} // namespace platform
