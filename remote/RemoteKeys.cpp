#include "core/AppDelegate.h"
#include "platform/foundation/Log.h"

namespace {

// The remote panel's key actions, in the controller's order. Each logs its own name, then sends
// its key; the key is not derived from the name ("buttonSelect" sends "ok").
struct KeyAction {
  const char *action; // also the log line
  const char *key;
};

constexpr KeyAction keyActions[] = {
    {"buttonPGPlus", "prgm_inc"},
    {"buttonPGMinus", "prgm_dec"},
    {"buttonVolPlus", "vol_inc"},
    {"buttonVolMinus", "vol_dec"},
    {"buttonMute", "mute"},
    {"buttonPower", "power"},
    {"button1", "1"},
    {"button2", "2"},
    {"button3", "3"},
    {"button4", "4"},
    {"button5", "5"},
    {"button6", "6"},
    {"button7", "7"},
    {"button8", "8"},
    {"button9", "9"},
    {"button0", "0"},
    {"buttonBwd", "bwd"},
    {"buttonFwd", "fwd"},
    {"buttonRec", "rec"},
    {"buttonPlay", "play"},
    {"buttonUp", "up"},
    {"buttonDown", "down"},
    {"buttonLeft", "left"},
    {"buttonRight", "right"},
    {"buttonRed", "red"},
    {"buttonGreen", "green"},
    {"buttonYellow", "yellow"},
    {"buttonBlue", "blue"},
    {"buttonSelect", "ok"},
    {"buttonFree", "home"},
    {"buttonAV", "av"},
};

} // namespace

void AppDelegate::searchTextChange(QObject *) { platform::log("Search button activated"); }

bool AppDelegate::performRemoteKeyAction(const platform::Selector &action) {
  for (const KeyAction &entry : keyActions) {
    if (action == QLatin1String(entry.action)) {
      platform::log("%@", entry.action);
      sendFreeboxCommand(QString::fromLatin1(entry.key));
      return true;
    }
  }
  return false;
}
