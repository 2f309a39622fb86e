#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <variant>

namespace platform {

// One argument of a log format: "%@" takes text, "%lu" an unsigned count, "%d" a signed integer.
using LogArg = std::variant<QString, std::uint64_t, std::int64_t>;

// Formats one log line. Control characters coming from arguments are escaped, so an argument can
// never split or forge a line; the format's own line feeds are kept as written.
QString formatLogLine(const char *format, std::initializer_list<LogArg> args);

// Where log lines go. The real sink writes syslog(3) and mirrors each line to stderr.
class LogSink {
public:
  virtual ~LogSink() = default;
  virtual void write(const QString &line) = 0;
};

class SyslogSink final : public LogSink {
public:
  void write(const QString &line) override;
};

// Installs a sink for this process (none restores the system log); returns the previous one.
LogSink *setLogSink(LogSink *sink);
LogSink &logSink();

namespace detail {
inline LogArg toLogArg(const QString &s) { return s; }
inline LogArg toLogArg(const char *s) { return QString::fromUtf8(s); }
inline LogArg toLogArg(unsigned long v) { return std::uint64_t(v); }
inline LogArg toLogArg(unsigned long long v) { return std::uint64_t(v); }
inline LogArg toLogArg(unsigned v) { return std::uint64_t(v); }
inline LogArg toLogArg(int v) { return std::int64_t(v); }
inline LogArg toLogArg(long v) { return std::int64_t(v); }
inline LogArg toLogArg(long long v) { return std::int64_t(v); }
inline LogArg toLogArg(bool v) { return std::int64_t(v ? 1 : 0); }
} // namespace detail

// One line in the system log.
template <class... Args> void log(const char *format, const Args &...args) {
  logSink().write(formatLogLine(format, {detail::toLogArg(args)...}));
}

} // namespace platform
