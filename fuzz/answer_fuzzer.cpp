// The box's answer as the sender reads it: the bytes off the wire, cut anywhere, through the HTTP
// answer reader, then the classification and the log line, with the code masked in it.
// Input: one byte of flags, one byte n, n bytes of remote code (UTF-8), then the answer's bytes.

#include "fuzz/FuzzCheck.h"
#include "fuzz/LineCheckSink.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/transport/HttpAnswerReader.h"
#include "remote/RemoteRequest.h"

#include <QStringList>

namespace {

using platform::HttpAnswerReader;

struct Reading {
  HttpAnswerReader::State state;
  int status;
  QByteArray body;
  bool truncated;
};

// Feeds the answer in pieces whose sizes come from `seed` (0: all at once), then ends the stream.
Reading readAnswer(const QByteArray &wire, unsigned seed, qint64 limit) {
  HttpAnswerReader reader(limit);
  qsizetype at = 0;
  while (at < wire.size() && reader.state() == HttpAnswerReader::State::NeedMore) {
    seed = seed * 1103515245u + 12345u;
    const qsizetype piece = seed == 12345u ? wire.size() : qsizetype(1 + (seed >> 16) % 64);
    reader.feed(QByteArrayView(wire).sliced(at, std::min(piece, wire.size() - at)));
    at += piece;
  }
  if (reader.state() == HttpAnswerReader::State::NeedMore)
    reader.endOfStream();
  FUZZ_CHECK(reader.state() != HttpAnswerReader::State::NeedMore);
  return {reader.state(), reader.statusCode(), reader.body(), reader.bodyTruncated()};
}

// Undoes escapeBodyForLog.
QByteArray unescape(const QString &text) {
  QByteArray out;
  const QByteArray ascii = text.toLatin1();
  for (qsizetype i = 0; i < ascii.size(); ++i) {
    if (ascii[i] != '\\') {
      out += ascii[i];
    } else if (i + 1 < ascii.size() && ascii[i + 1] == '\\') {
      out += '\\';
      i += 1;
    } else {
      FUZZ_CHECK(i + 3 < ascii.size() && ascii[i + 1] == 'x');
      out += char(ascii.mid(i + 2, 2).toInt(nullptr, 16));
      i += 3;
    }
  }
  return out;
}

// Some of the code's forms that no log line may hold: as typed, as sent, form-encoded, as HTML
// references and as JSON escapes of every character.
QStringList codeForms(const QString &code) {
  QString form = remote::percentEncodeQueryValue(code), decimal, hex, json;
  form.replace(QLatin1String("%20"), QLatin1String("+"));
  for (const char32_t c : code.toUcs4()) {
    decimal += QStringLiteral("&#%1;").arg(uint(c));
    hex += QStringLiteral("&#x%1;").arg(uint(c), 0, 16);
  }
  for (const QChar c : code)
    json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  return {code, remote::percentEncodeQueryValue(code), form, decimal, hex, json};
}

void checkRequestUrl(const QString &code) {
  const QString url = remote::remoteControlUrl(QStringLiteral("box.invalid"), code, QStringLiteral("ok"));
  const QString query = url.mid(url.indexOf(QLatin1Char('?')) + 1);
  const QStringList pairs = query.split(QLatin1Char('&'));
  FUZZ_CHECK(pairs.size() == 2);
  FUZZ_CHECK(pairs[0].startsWith(QLatin1String("code=")) && pairs[1] == QLatin1String("key=ok"));
  const QByteArray sent = pairs[0].mid(5).toLatin1();
  FUZZ_CHECK(!sent.contains('=') && !sent.contains('#') && !sent.contains('+') && !sent.contains(' '));
  FUZZ_CHECK(QByteArray::fromPercentEncoding(sent) == code.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  if (size < 2)
    return 0;
  const unsigned flags = data[0];
  const size_t codeLength = std::min<size_t>(data[1], size - 2);
  const QString code = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(codeLength));
  const QByteArray wire = fuzzBytes(data + 2 + codeLength, size - 2 - codeLength);
  checkRequestUrl(code);

  // However the bytes arrive, the answer reads the same, and no more body is kept than the sender
  // asks for.
  const qint64 limit = remote::bodyReadLimit(code);
  const Reading whole = readAnswer(wire, 0, limit);
  const Reading pieces = readAnswer(wire, flags + 1, limit);
  FUZZ_CHECK(whole.state == pieces.state && whole.status == pieces.status && whole.body == pieces.body &&
             whole.truncated == pieces.truncated);
  FUZZ_CHECK(whole.body.size() <= limit);
  FUZZ_CHECK(!whole.truncated || whole.body.size() == limit);
  const bool failed = whole.state == HttpAnswerReader::State::Failed;
  FUZZ_CHECK(failed || (whole.status >= 200 && whole.status <= 599));

  // The sender's log line for this answer: one line, never the code.
  LineCheckSink sink;
  platform::LogSink *previous = platform::setLogSink(&sink);
  const remote::AnswerKind kind = remote::classifyAnswer(whole.body, failed);
  FUZZ_CHECK(kind == (failed                 ? remote::AnswerKind::Error
                      : whole.body.isEmpty() ? remote::AnswerKind::Empty
                                             : remote::AnswerKind::NonEmpty));
  const QString escaped = remote::loggableBody(whole.body, code);
  for (const QChar c : escaped)
    FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7f);
  const QByteArray masked = unescape(escaped);
  FUZZ_CHECK(masked.size() <= remote::kMaximumBodyLength);
  platform::log("%@", escaped);
  // The same text as an error's description would carry it.
  const QString description = QString::fromLatin1(unescape(remote::loggableError(QString::fromUtf8(wire), code)));
  platform::log("Error = %@", description);
  platform::setLogSink(previous);

  // A code that shares no character with the mask can be masked out entirely.
  if (!code.isEmpty() && !code.contains(QLatin1Char('*'))) {
    for (const QString &form : codeForms(code)) {
      FUZZ_CHECK(!masked.toLower().contains(form.toUtf8().toLower()));
      FUZZ_CHECK(!description.toUtf8().toLower().contains(form.toUtf8().toLower()));
    }
  }
  return 0;
}
