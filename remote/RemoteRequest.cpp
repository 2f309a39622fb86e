/*
 * Builds the request URL in two forms, with the encoded code or with the mask in its place, and
 * prepares answers and errors for the log. Both URLs come from one helper, so the logged form
 * keeps the shape of the sent one. Masking goes through maskedForLog; this code picks what to mask
 * and the length limit.
 */
#include "remote/RemoteRequest.h"

namespace remote {
namespace {

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Only the key is encoded here; host and codeText go in unchanged, so the code must arrive already
// encoded or as the mask.
QString urlWithCodeText(const QString &host, const QString &codeText, const QString &key) {
  return QStringLiteral("http://") + host + QStringLiteral("/pub/remote_control?code=") + codeText +
         QStringLiteral("&key=") + percentEncodeQueryValue(key);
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
      // Where char is signed, 0xC3 is negative and its shift would index before the table; as 195
      // it gives "C3".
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

qint64 bodyReadLimit(const QString &code) {
  // Room for the longer forms: "%XX" for every byte, a named reference for a character.
  return kMaximumBodyLength + 16 * code.toUtf8().size();
}

QString loggableBody(const QByteArray &body, const QString &code) {
  return maskedForLog(body, code, kMaximumBodyLength);
}

QString loggableError(const QString &description, const QString &code) {
  return maskedForLog(description.toUtf8(), code);
}

AnswerKind classifyAnswer(const QByteArray &body, bool hasError) {
  // An error wins over the body: a partly received answer counts as Error.
  if (hasError)
    return AnswerKind::Error;
  return body.isEmpty() ? AnswerKind::Empty : AnswerKind::NonEmpty;
}

QString escapeBodyForLog(const QByteArray &body) { return maskedForLog(body, QString()); }

} // namespace remote
