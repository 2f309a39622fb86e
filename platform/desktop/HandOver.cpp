/*
 * Writes and reads the one-line hand-over message. encodeHandOver and parseHandOver share the
 * prefix and the token check, so what one writes the other accepts. parseHandOver keeps no state
 * between calls: the caller passes everything received so far each time.
 */
#include "platform/desktop/HandOver.h"

namespace platform {
namespace {

constexpr QByteArrayView kMagic("LTR1");

} // namespace

bool isHandOverToken(QByteArrayView token) {
  if (token.isEmpty() || token.size() > kLongestHandOverToken)
    return false;
  for (const char c : token)
    if (c < 0x21 || c > 0x7e)
      return false;
  return true;
}

QByteArray encodeHandOver(const QString &activationToken) {
  QByteArray message(kMagic.data(), kMagic.size());
  const QByteArray token = activationToken.toUtf8();
  if (isHandOverToken(token))
    message += ' ' + token;
  return message + '\n';
}

HandOverMessage parseHandOver(QByteArrayView bytes) {
  using Status = HandOverMessage::Status;
  // Compares only as many bytes as have come: "LT" may still become a message, "LX" is refused at
  // once.
  const QByteArrayView head = bytes.first(std::min(bytes.size(), kMagic.size()));
  if (head != kMagic.first(head.size()))
    return {Status::Invalid, QString(), "not a hand-over message"};
  const qsizetype end = bytes.indexOf('\n');
  // With 260 bytes only the line feed may be lacking; 261 without one are already too long.
  if (end < 0)
    return bytes.size() < kLongestHandOverMessage ? HandOverMessage{}
                                                  : HandOverMessage{Status::Invalid, QString(), "too long"};
  if (end + 1 != bytes.size())
    return {Status::Invalid, QString(), "bytes after the message"};
  // The prefix matched and holds no line feed, so end is at least 4: "LTR1 abc\n" has end 8 and
  // leaves " abc".
  const QByteArrayView rest = bytes.sliced(kMagic.size(), end - kMagic.size());
  if (rest.isEmpty())
    return {Status::Complete, QString(), ""};
  if (rest.front() != ' ')
    return {Status::Invalid, QString(), "not a hand-over message"};
  if (!isHandOverToken(rest.sliced(1)))
    return {Status::Invalid, QString(), "not a usable activation token"};
  return {Status::Complete, QString::fromLatin1(rest.sliced(1)), ""};
}

} // namespace platform
