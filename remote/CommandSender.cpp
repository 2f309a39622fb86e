#include "core/AppDelegate.h"

// Placeholder until the command sender lands: keys queue but nothing is sent.
void AppDelegate::sendFreeboxCommand(const QString &key) {
  if (!currentCommand_) {
    currentCommand_ = key;
    executeCommand(key);
  } else {
    pendingCommands_->append(key);
  }
}

void AppDelegate::executeCommand(const QString &) {}
