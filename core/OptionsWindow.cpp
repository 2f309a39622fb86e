#include "core/AppDelegate.h"
#include "core/StartAtLogin.h"

#include "platform/desktop/Application.h"
#include "platform/foundation/AutostartFolder.h"
#include "platform/foundation/Log.h"
#include "remote/PlayerChoice.h"

#include <QCoreApplication>

using platform::log;
using remote::PlayerChoice;

namespace {

// The options of the player choice, in the window's order.
constexpr int kPlayer1Option = 0;
constexpr int kPlayer2Option = 1;
constexpr int kHostOption = 2;

int optionFor(PlayerChoice::Kind kind) {
  switch (kind) {
  case PlayerChoice::Kind::Player1:
    return kPlayer1Option;
  case PlayerChoice::Kind::Player2:
    return kPlayer2Option;
  case PlayerChoice::Kind::Host:
    return kHostOption;
  }
  return kPlayer1Option;
}

} // namespace

bool AppDelegate::optionsFieldDoCommandBySelector(platform::Control *, QObject *, const platform::Selector &) {
  platform::Application *app = platform::Application::shared();
  const platform::Event *event = app ? app->currentEvent() : nullptr;
  if (!event || event->characters().isEmpty())
    return false;
  switch (event->characters().at(0).unicode()) {
  case platform::CarriageReturnCharacter:
  case platform::EnterCharacter:
  case platform::EscapeCharacter:
    // What is typed is saved as it is typed; closing saves once more.
    if (optionsWindow_)
      optionsWindow_->performClose(this);
    return true;
  default:
    return false;
  }
}

void AppDelegate::showStoredPlayer() {
  const QString key = QLatin1String(remote::kPlayerOptionKey);
  if (options_ && options_->contains(key) && !remote::playerChoiceFromValue(options_->objectForKey(key)))
    log("Options file: freeboxplayer is no player choice, player 1 is used");
  const PlayerChoice choice = remote::playerChoiceFromOptions(options_.get());
  if (playerChoice_)
    playerChoice_->setSelectedIndex(optionFor(choice.kind));
  // Text that was not taken (closing with a host that failed the check) gives way to the choice in
  // use.
  if (playerHostField_) {
    playerHostField_->setStringValue(choice.host);
    playerHostField_->setProblem(QString());
  }
  if (playerHostProblem_)
    playerHostProblem_->setHidden(true);
}

void AppDelegate::playerChoiceChanged() {
  const int option = playerChoice_ ? playerChoice_->selectedIndex() : kPlayer1Option;
  if (option == kHostOption) {
    takeTypedHost();
    return;
  }
  if (playerHostField_)
    playerHostField_->setProblem(QString());
  if (playerHostProblem_)
    playerHostProblem_->setHidden(true);
  if (!options_)
    return;
  const bool second = option == kPlayer2Option;
  remote::storePlayerChoice(*options_, {second ? PlayerChoice::Kind::Player2 : PlayerChoice::Kind::Player1, {}});
  log(second ? "Player 2 chosen" : "Player 1 chosen");
  saveOptions();
}

void AppDelegate::playerHostFieldDidChange() {
  // Typing a host chooses that option; the text is checked at each keystroke but taken only once
  // the user is done with it, so that no half-typed name ("http" of "http://…") becomes the choice.
  if (playerChoice_)
    playerChoice_->setSelectedIndex(kHostOption);
  markTypedHost();
}

remote::HostProblem AppDelegate::markTypedHost() {
  const remote::HostProblem problem = remote::checkHost(playerHostField_ ? playerHostField_->stringValue() : QString());
  const QString reason = remote::localizedHostProblem(problem);
  if (playerHostField_)
    playerHostField_->setProblem(reason);
  if (playerHostProblem_) {
    playerHostProblem_->setStringValue(reason);
    playerHostProblem_->setHidden(problem == remote::HostProblem::None);
  }
  return problem;
}

void AppDelegate::takeTypedHost() {
  const remote::HostProblem problem = markTypedHost();
  if (problem != remote::HostProblem::None) {
    log("Typed host not taken: %@", QString::fromLatin1(remote::hostProblemText(problem)));
    return;
  }
  const PlayerChoice choice{PlayerChoice::Kind::Host, playerHostField_->stringValue()};
  if (!options_ || remote::playerChoiceFromOptions(options_.get()) == choice)
    return;
  remote::storePlayerChoice(*options_, choice);
  log("Host chosen: %@", choice.host);
  saveOptions();
}

void AppDelegate::finishPlayerChoice() {
  if (playerChoice_ && playerChoice_->selectedIndex() == kHostOption)
    takeTypedHost();
}

void AppDelegate::showStartAtLogin() {
  if (startAtLoginBox_)
    startAtLoginBox_->setOn(
        isAutostartEntryEnabled(platform::AutostartFolder::readEntry(QLatin1String(kAutostartAppId))));
}

void AppDelegate::startAtLoginChanged() {
  const QString appId = QLatin1String(kAutostartAppId);
  const bool on = startAtLoginBox_ && startAtLoginBox_->isOn();
  if (on) {
    if (platform::AutostartFolder::writeEntry(appId, autostartEntryFor(QCoreApplication::applicationFilePath())))
      log("Start at login turned on");
    else
      log("Cannot write the autostart entry %@", platform::AutostartFolder::entryPath(appId));
  } else {
    if (platform::AutostartFolder::removeEntry(appId))
      log("Start at login turned off");
    else
      log("Cannot remove the autostart entry %@", platform::AutostartFolder::entryPath(appId));
  }
  // The box shows what is on disk, whether or not the change went through.
  showStartAtLogin();
}
