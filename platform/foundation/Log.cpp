#include "platform/foundation/Log.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

namespace platform {
namespace {

void appendEscaped(QString &out, const QString &text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\n') {
      out += QLatin1String("\\n");
    } else if (u == '\r') {
      out += QLatin1String("\\r");
    } else if (u == '\t') {
      out += QLatin1String("\\t");
    } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029) {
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
  auto next = args.begin();
  const auto take = [&]() -> QString {
    if (next == args.end())
      return QString();
    return argText(*next++);
  };
  for (const char *p = format; *p; ++p) {
    if (*p != '%') {
      out += QLatin1Char(*p);
      continue;
    }
    if (std::strncmp(p, "%@", 2) == 0 || std::strncmp(p, "%d", 2) == 0) {
      appendEscaped(out, take());
      p += 1;
    } else if (std::strncmp(p, "%lu", 3) == 0) {
      appendEscaped(out, take());
      p += 2;
    } else if (std::strncmp(p, "%%", 2) == 0) {
      out += QLatin1Char('%');
      p += 1;
    } else {
      out += QLatin1Char('%');
    }
  }
  return out;
}

void SyslogSink::write(const QString &line) {
  static const bool opened = [] {
    openlog("lumitack-remote", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  const QByteArray utf8 = line.toUtf8();
  syslog(LOG_NOTICE, "%s", utf8.constData());
  std::fprintf(stderr, "%s\n", utf8.constData());
  std::fflush(stderr);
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
