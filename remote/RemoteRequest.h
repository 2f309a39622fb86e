#pragma once

#include <QByteArray>
#include <QString>

#include "remote/CodeMask.h"

// The remote-control request to the set-top box and the reading of its answer, as pure functions.
namespace remote {

// Seconds without a byte from the box before a request fails.
inline constexpr double kRequestTimeout = 2.0;
// Seconds in all before a request fails: a box that trickles its answer never trips the time-out
// above, and the keys behind it would wait forever.
inline constexpr double kRequestMaximumDuration = 5.0;
// Bytes of an answer's body that are kept and logged; reading stops there.
inline constexpr qint64 kMaximumBodyLength = 4096;

// RFC 3986 percent-encoding of a query value: every byte of the UTF-8 form outside the unreserved
// characters (ALPHA DIGIT - . _ ~) becomes %XX, so no value can add, split or end a query pair.
QString percentEncodeQueryValue(const QString &value);

// "http://<host>/pub/remote_control?code=<code>&key=<key>", both values percent-encoded.
QString remoteControlUrl(const QString &host, const QString &code, const QString &key);
// The same URL with the code's value replaced by the mask: the form that may be logged.
QString loggableRemoteControlUrl(const QString &host, const QString &key);

// How much of a body to read for a code: the kept length plus room for an echo of the code that
// starts inside it, so that it is usually masked whole (one cut short by the end is masked too).
qint64 bodyReadLimit(const QString &code);
// The body as it may be logged: the code masked in any form, cut to the kept length, escaped.
QString loggableBody(const QByteArray &body, const QString &code);
// An error's description as it may be logged, the code masked in any form.
QString loggableError(const QString &description, const QString &code);

// How the box's answer is read: only whether there is a body and whether there is an error.
enum class AnswerKind { NonEmpty, Empty, Error };
AnswerKind classifyAnswer(const QByteArray &body, bool hasError);

// The body as ASCII text for one log line: printable ASCII as it is, a backslash doubled, every
// other byte as \xNN; so a body can never split or forge a log line.
QString escapeBodyForLog(const QByteArray &body);

} // namespace remote
