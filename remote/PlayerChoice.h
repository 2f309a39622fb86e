#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace platform {
class MutableDictionary;
}

// Which player the keys go to: the bundle's player 1 or player 2, or a host the user typed.
namespace remote {

// The options file's key for the choice: the integer 1 or 2, or the typed host as text. A file
// without it means player 1.
inline constexpr char kPlayerOptionKey[] = "freeboxplayer";
// The bundle settings that name the two players' hosts.
inline constexpr char kPlayer1HostSetting[] = "remoteControlHost";
inline constexpr char kPlayer2HostSetting[] = "remoteControlHost2";

// What is wrong with a typed host; None when it may go into a URL.
enum class HostProblem {
  None,
  Empty,
  Space,
  Scheme,
  UserInfo,
  Path,
  BadPort,
  BadAddress,
  UnbracketedIPv6,
  BadName,
};

// A host name (letters, digits and hyphens in dot-separated labels) or an IP address (IPv6 in
// brackets), with an optional ":port" from 1 to 65535; nothing else, so that the text can only
// name the host of the URL.
HostProblem checkHost(const QString &text);
// The problem in a few English words, for the log; translated for the window.
const char *hostProblemText(HostProblem problem);
QString localizedHostProblem(HostProblem problem);

struct PlayerChoice {
  enum class Kind { Player1, Player2, Host };
  Kind kind = Kind::Player1;
  QString host; // Kind::Host only, and checked
  bool operator==(const PlayerChoice &) const = default;
};

// The choice stored under kPlayerOptionKey; none when the value is not one (a wrong type, a
// number other than 1 or 2, a host that fails the check).
std::optional<PlayerChoice> playerChoiceFromValue(const QVariant &value);
// The options' choice: player 1 when the key is absent or its value is not a choice.
PlayerChoice playerChoiceFromOptions(const platform::MutableDictionary *options);
// Stores the choice under kPlayerOptionKey.
void storePlayerChoice(platform::MutableDictionary &options, const PlayerChoice &choice);
// The host the keys go to.
QString hostForPlayer(const PlayerChoice &choice, const QString &player1Host, const QString &player2Host);

} // namespace remote
