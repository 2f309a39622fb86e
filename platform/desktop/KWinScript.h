#pragma once

#include <QRect>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

namespace platform::kwin {

// Where the placing script sends its answer: a method call on the app's own connection.
inline constexpr char AnswerPath[] = "/com/lumitack/Remote/KWinPlacer";
inline constexpr char AnswerInterface[] = "com.lumitack.Remote.KWinPlacer";
inline constexpr char AnswerMethod[] = "Placed";

// One use of the placing script: which window (the app's pid; under Xwayland its X11 window, else
// the menu's title), where its frame's top-left corner goes, and the number its answer carries.
struct Placement {
  std::int64_t pid = 0;
  std::uint64_t x11Window = 0; // 0: the app is a Wayland client
  bool move = true;            // false: only keep it above, off the task bar and focused
  int x = 0;
  int y = 0;
  std::int64_t serial = 0;
};

// The script's text. Only the numbers of PLACEMENT and the app's unique bus name (":1.42") go
// into it; none when one of them is out of range or the name is not a unique name.
std::optional<QString> placementScript(const Placement &placement, const QString &answerBus);

// The script's answer: the frame KWin gave the window, whether it is the active window, and
// whether the script had to wait for the window to appear.
struct Answer {
  std::int64_t serial = 0;
  QRect frame;
  bool active = false;
  bool waited = false;
};
// None when the arguments are not the seven numbers and booleans the script sends.
std::optional<Answer> parseAnswer(const QVariantList &arguments);

} // namespace platform::kwin
