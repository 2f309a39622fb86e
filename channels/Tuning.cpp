#include "core/AppDelegate.h"

void AppDelegate::selectChannel(platform::MenuItem *) {}
void AppDelegate::tuneSelectedChannel() {}
