#include "channels/Tuning.h"

#include "core/AppDelegate.h"
#include "platform/foundation/Log.h"

using platform::log;

QStringList remoteKeysForChannelNumber(qint32 number) {
  QStringList keys;
  for (const QChar c : QString::number(number))
    keys.append(QString(c));
  return keys;
}

const ChannelEntry *findChannelNamed(const ChannelList &channels, const QString &title) {
  for (const ChannelEntry &entry : channels)
    if (entry.name == title)
      return &entry;
  return nullptr;
}

void AppDelegate::selectChannel(platform::MenuItem *row) {
  if (!row)
    return;
  const QString title = row->title();
  log("selectChannel %@\n", title);
  const ChannelEntry *entry = channels_ ? findChannelNamed(*channels_, title) : nullptr;
  if (!entry)
    return;
  const QStringList keys = remoteKeysForChannelNumber(entry->id);
  log("channel: %@ command %@", title, keys.join(QString()));
  for (const QString &key : keys)
    sendFreeboxCommand(key);
}

void AppDelegate::tuneSelectedChannel() {
  if (!filteredChannelsMenuItems_ || filteredChannelsMenuItems_->empty())
    return;
  if (selectedMenuItemIndex_ >= filteredChannelsMenuItems_->size()) {
    // The highlight is on the options or quit row, or on none: there is no channel to tune, and
    // the menu stays open so the user can choose again.
    log("tuneSelectedChannel: no channel row at selection %lu", quint64(selectedMenuItemIndex_));
    return;
  }
  // Held for the call: sending could, in principle, run code that rebuilds the rows.
  const std::shared_ptr<platform::MenuItem> row = (*filteredChannelsMenuItems_)[selectedMenuItemIndex_];
  selectChannel(row.get());
  if (statusMenu_)
    statusMenu_->cancelTracking();
}
