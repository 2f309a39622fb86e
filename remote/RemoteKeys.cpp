#include "core/AppDelegate.h"
#include "platform/Log.h"

void AppDelegate::searchTextChange(QObject *) { platform::log("Search button activated"); }

bool AppDelegate::performRemoteKeyAction(const platform::Selector &) { return false; }
