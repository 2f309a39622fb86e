#pragma once

#include <QByteArrayView>
#include <QString>

// The remote code masked out of text that came from the box or the network, before it is logged.
namespace remote {

// Stands for the remote code in log lines; the same whatever the code's characters or length.
inline constexpr char kCodeMask[] = "********";

// The text as one safe log line: printable ASCII as it is, a backslash doubled, every other byte
// as \xNN, and every echo of the code replaced by the mask. An echo is found in every form a box
// may write it, mixed character by character: raw in UTF-8, Latin-1 or Windows-1252 bytes,
// percent-encoded (either case of hex digits), '+' for a space, HTML character references
// (decimal, hex, named), JSON and JavaScript escapes (\uXXXX with surrogate pairs, \/, \xNN);
// and on the text decoded up to three times over, so that a double encoding is caught. Letters
// match whatever their case: masking too much is the safe side. An empty code masks nothing.
// When `keep` is not negative only the first `keep` bytes of the masked text are shown, and an echo that the end of
// `text` cuts short is masked too, since the text was cut there.
QString maskedForLog(QByteArrayView text, const QString &code, qsizetype keep = -1);

// Whether a body can be read as text at all; one that cannot (NUL bytes as in UTF-16, compressed
// or mostly control bytes) may hide the code in a form no masking can see, and is never shown.
bool isShowableText(QByteArrayView body);

} // namespace remote
