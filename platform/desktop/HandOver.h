#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

// The one message a second start of the app sends to the running one: "LTR1", then a space and
// the activation token when it has one, then a line feed. The running one answers kHandOverAck.
// Short and fixed, so that the running instance reads a few hundred bytes at most from anyone.
inline constexpr char kHandOverAck[] = "ok\n";
inline constexpr qsizetype kLongestHandOverToken = 255;
inline constexpr qsizetype kLongestHandOverMessage = 4 + 1 + kLongestHandOverToken + 1;

// An activation token that may travel in the message: printable ASCII without spaces, the
// characters that the desktops' tokens and startup ids are made of.
bool isHandOverToken(QByteArrayView token);

// The message for a token ("" for none; a token that is not a hand-over token is sent as none).
QByteArray encodeHandOver(const QString &activationToken);

struct HandOverMessage {
  enum class Status {
    Complete,   // a whole message: `activationToken` holds its token ("" for none)
    Incomplete, // a beginning of one: read more
    Invalid,    // cannot become one: refuse it
  };
  Status status = Status::Incomplete;
  QString activationToken;
  // For the log when Invalid: what was wrong, in a few words.
  const char *reason = "";
};

// Reads what a peer sent so far.
HandOverMessage parseHandOver(QByteArrayView bytes);

} // namespace platform
