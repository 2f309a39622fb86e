/*
 * Decides which host the remote's requests go to and checks hosts typed or stored as text.
 * checkHost sorts a text into one HostProblem, which hostProblemText and localizedHostProblem turn
 * into a message. The stored choice is a single options entry: the integer 1 or 2 for a player, or
 * a string for a host. playerChoiceFromOptions reads that entry, storePlayerChoice writes it, and
 * hostForPlayer turns the choice into a host. No state is kept between calls, and a custom host is
 * checked both when read and when used.
 */
#include "remote/PlayerChoice.h"

#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

namespace remote {
namespace {

// ASCII only, where QChar::isDigit would also accept the digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isAsciiLetterOrDigit(QChar c) {
  return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}
// An empty text is refused here, since all_of alone would accept it.
bool allDigits(QStringView text) { return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit); }

// The size test comes before toInt, so the number is at most 99999 and cannot overflow. Leading
// zeros pass: "00080" is port 80.
bool isPort(QStringView text) {
  // Digits only: no sign, no spaces, at most five of them.
  return allDigits(text) && text.size() <= 5 && text.toInt() >= 1 && text.toInt() <= 65535;
}

// Four decimal numbers 0-255, without leading zeros (which some readers take as octal).
bool isIPv4(const QString &text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4)
    return false;
  for (const QString &part : parts)
    if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))) ||
        part.toInt() > 255)
      return false;
  return true;
}

bool isHexDigit(QChar c) {
  return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool isIPv6(const QString &text) {
  // Hex digits, colons and an IPv4 tail only: no zone ("%eth0"), which a URL would have to escape,
  // and no future address form ("v1.x"). Read as the request's URL will read it.
  if (!text.contains(QLatin1Char(':')))
    return false;
  // This filter runs before the text is put into a URL: a "]" or "/" let through could end the
  // bracketed host early and have something else judged. The grouping of the digits is left to
  // QUrl.
  for (const QChar c : text)
    if (!isHexDigit(c) && c != QLatin1Char(':') && c != QLatin1Char('.'))
      return false;
  const QUrl url(QStringLiteral("http://[") + text + QStringLiteral("]/"), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty();
}

// Checks a host without its port, either a dotted name or an IPv4 address. "box.12" ends in digits
// without being four numbers, so it gives BadAddress rather than BadName.
HostProblem checkName(const QString &name) {
  if (name.isEmpty())
    return HostProblem::Empty;
  if (name.size() > 253)
    return HostProblem::BadName;
  const QStringList labels = name.split(QLatin1Char('.'));
  // A last label of digits makes the whole an IPv4 address to a URL reader: it must be one.
  if (allDigits(labels.last()))
    return isIPv4(name) ? HostProblem::None : HostProblem::BadAddress;
  for (const QString &label : labels) {
    // An empty label comes from a leading, trailing or doubled dot, so "box." is refused.
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
      return HostProblem::BadName;
    for (const QChar c : label)
      if (!isAsciiLetterOrDigit(c) && c != QLatin1Char('-'))
        return HostProblem::BadName;
  }
  return HostProblem::None;
}

} // namespace

HostProblem checkHost(const QString &text) {
  if (text.isEmpty())
    return HostProblem::Empty;
  for (const QChar c : text)
    if (c.isSpace())
      return HostProblem::Space;
  if (text.contains(QLatin1String("://")))
    return HostProblem::Scheme;
  if (text.contains(QLatin1Char('@')))
    return HostProblem::UserInfo;
  for (const char c : {'/', '\\', '?', '#'})
    if (text.contains(QLatin1Char(c)))
      return HostProblem::Path;
  QString host = text;
  QString port;
  bool hasPort = false;
  // For "[::1]:80" the bracket closes at index 4, the address is "::1" and the rest is ":80". An
  // empty rest means no port was given.
  if (text.startsWith(QLatin1Char('['))) {
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (close < 0 || !isIPv6(text.mid(1, close - 1)))
      return HostProblem::BadAddress;
    const QString rest = text.mid(close + 1);
    if (rest.isEmpty())
      return HostProblem::None;
    if (!rest.startsWith(QLatin1Char(':')))
      return HostProblem::BadAddress;
    return isPort(QStringView(rest).mid(1)) ? HostProblem::None : HostProblem::BadPort;
  }
  // Two or more colons cannot be a name with a port: "fe80::1" gets the advice to add brackets,
  // "a:b:c" is a bad name.
  const qsizetype colons = text.count(QLatin1Char(':'));
  if (colons > 1)
    return isIPv6(text) ? HostProblem::UnbracketedIPv6 : HostProblem::BadName;
  if (colons == 1) {
    const qsizetype at = text.indexOf(QLatin1Char(':'));
    host = text.left(at);
    port = text.mid(at + 1);
    hasPort = true;
  }
  // The name is judged before the port, so ":80" gives Empty, while "box:" passes here and then
  // fails as BadPort.
  if (const HostProblem problem = checkName(host); problem != HostProblem::None)
    return problem;
  if (hasPort && !isPort(port))
    return HostProblem::BadPort;
  return HostProblem::None;
}

// The texts are only marked for translation here; their context must stay the same as the one
// localizedHostProblem passes to translate.
const char *hostProblemText(HostProblem problem) {
  switch (problem) {
  case HostProblem::None:
    return "";
  case HostProblem::Empty:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "Type a host name or an IP address.");
  case HostProblem::Space:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "No spaces.");
  case HostProblem::Scheme:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "The host only, without http://.");
  case HostProblem::UserInfo:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "No user name: the host only.");
  case HostProblem::Path:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "The host only, without a path.");
  case HostProblem::BadPort:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "The port is a number from 1 to 65535.");
  case HostProblem::BadAddress:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "Not a valid IP address.");
  case HostProblem::UnbracketedIPv6:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "Put an IPv6 address in brackets, as in [::1]:80.");
  case HostProblem::BadName:
    return QT_TRANSLATE_NOOP("remote::HostCheck", "Letters, digits, hyphens and dots only.");
  }
  return "";
}

QString localizedHostProblem(HostProblem problem) {
  return QCoreApplication::translate("remote::HostCheck", hostProblemText(problem));
}

// The value's type decides its meaning: the integer 1 is the first player, but the string "1" is
// taken as a host and refused, being digits that form no IPv4 address.
std::optional<PlayerChoice> playerChoiceFromValue(const QVariant &value) {
  if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong) {
    const qint64 number = value.toLongLong();
    if (number == 1)
      return PlayerChoice{PlayerChoice::Kind::Player1, {}};
    if (number == 2)
      return PlayerChoice{PlayerChoice::Kind::Player2, {}};
    return std::nullopt;
  }
  if (value.typeId() == QMetaType::QString && checkHost(value.toString()) == HostProblem::None)
    return PlayerChoice{PlayerChoice::Kind::Host, value.toString()};
  return std::nullopt;
}

// Null options, a missing entry and an unusable value all give the default PlayerChoice.
PlayerChoice playerChoiceFromOptions(const platform::MutableDictionary *options) {
  const QString key = QLatin1String(kPlayerOptionKey);
  if (!options || !options->contains(key))
    return {};
  return playerChoiceFromValue(options->objectForKey(key)).value_or(PlayerChoice{});
}

// All kinds share one key, so storing a choice replaces the previous one. The numbers must match
// those playerChoiceFromValue reads. The host is written unchecked.
void storePlayerChoice(platform::MutableDictionary &options, const PlayerChoice &choice) {
  const QString key = QLatin1String(kPlayerOptionKey);
  switch (choice.kind) {
  case PlayerChoice::Kind::Player1:
    options.setInteger(key, 1);
    break;
  case PlayerChoice::Kind::Player2:
    options.setInteger(key, 2);
    break;
  case PlayerChoice::Kind::Host:
    options.setString(key, choice.host);
    break;
  }
}

QString hostForPlayer(const PlayerChoice &choice, const QString &player1Host, const QString &player2Host) {
  switch (choice.kind) {
  case PlayerChoice::Kind::Player1:
    return player1Host;
  case PlayerChoice::Kind::Player2:
    return player2Host;
  case PlayerChoice::Kind::Host:
    // Checked again: the options file may have been edited by hand.
    return checkHost(choice.host) == HostProblem::None ? choice.host : player1Host;
  }
  return player1Host;
}

} // namespace remote
