#include "remote/RemoteRequest.h"

#include <algorithm>

#include <QStringList>

namespace remote {
namespace {

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

QString urlWithCodeText(const QString &host, const QString &codeText, const QString &key) {
  return QStringLiteral("http://") + host + QStringLiteral("/pub/remote_control?code=") + codeText +
         QStringLiteral("&key=") + percentEncodeQueryValue(key);
}

// The forms in which a code can show up in a text: as sent, and as typed. Longest first, so a
// form that contains another is masked whole.
QStringList codeForms(const QString &code) {
  if (code.isEmpty())
    return {};
  const QString encoded = percentEncodeQueryValue(code);
  if (encoded == code)
    return {code};
  return {encoded, code};
}

} // namespace

QString percentEncodeQueryValue(const QString &value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const QByteArray utf8 = value.toUtf8();
  QString out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    if (isUnreserved(c)) {
      out += QLatin1Char(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += QLatin1Char('%');
      out += QLatin1Char(hex[byte >> 4]);
      out += QLatin1Char(hex[byte & 0xf]);
    }
  }
  return out;
}

QString remoteControlUrl(const QString &host, const QString &code, const QString &key) {
  return urlWithCodeText(host, percentEncodeQueryValue(code), key);
}

QString loggableRemoteControlUrl(const QString &host, const QString &key) {
  return urlWithCodeText(host, QLatin1String(kCodeMask), key);
}

QString maskRemoteCode(QString text, const QString &code) {
  // Case-insensitive: an echo may write the percent-encoding's hex digits in lower case.
  for (const QString &form : codeForms(code))
    text.replace(form, QLatin1String(kCodeMask), Qt::CaseInsensitive);
  return text;
}

QByteArray maskRemoteCode(QByteArray bytes, const QString &code) {
  for (const QString &form : codeForms(code)) {
    const QByteArray needle = form.toUtf8().toLower();
    QByteArray lower = bytes.toLower();
    for (qsizetype at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + sizeof kCodeMask - 1)) {
      bytes.replace(at, needle.size(), kCodeMask);
      lower.replace(at, needle.size(), kCodeMask);
    }
  }
  return bytes;
}

qint64 bodyReadLimit(const QString &code) {
  qint64 longest = 0;
  for (const QString &form : codeForms(code))
    longest = std::max<qint64>(longest, form.toUtf8().size());
  return kMaximumBodyLength + longest;
}

QString loggableBody(const QByteArray &body, const QString &code) {
  return escapeBodyForLog(maskRemoteCode(body, code).left(kMaximumBodyLength));
}

AnswerKind classifyAnswer(const QByteArray &body, bool hasError) {
  if (hasError)
    return AnswerKind::Error;
  return body.isEmpty() ? AnswerKind::Empty : AnswerKind::NonEmpty;
}

QString escapeBodyForLog(const QByteArray &body) {
  static constexpr char hex[] = "0123456789abcdef";
  QString out;
  out.reserve(body.size());
  for (const char c : body) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += QLatin1String("\\\\");
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += QLatin1Char(c);
    } else {
      out += QLatin1String("\\x");
      out += QLatin1Char(hex[byte >> 4]);
      out += QLatin1Char(hex[byte & 0xf]);
    }
  }
  return out;
}

} // namespace remote
