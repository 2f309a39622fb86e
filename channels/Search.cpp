#include "core/AppDelegate.h"
#include "platform/Log.h"

void AppDelegate::updateMenu() {
  platform::log("updateMenu");
  filteredChannels_->clear();
  refreshMenu();
}
