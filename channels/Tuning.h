#pragma once

#include "channels/ChannelEntry.h"

#include <QStringList>

// The remote keys that tune to a channel number: its decimal digits as "%d" writes them, one key
// each, a minus sign first when the number is negative.
QStringList remoteKeysForChannelNumber(qint32 number);

// The first entry whose name equals the title exactly (letter case and accents count), or none.
const ChannelEntry *findChannelNamed(const ChannelList &channels, const QString &title);
