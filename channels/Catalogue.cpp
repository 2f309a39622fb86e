#include "core/AppDelegate.h"

// Placeholder until the catalogue lands.
void AppDelegate::loadChannels() { channels_ = std::make_shared<ChannelList>(); }
