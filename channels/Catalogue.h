#pragma once

#include "channels/ChannelEntry.h"

#include <QByteArray>
#include <QJsonValue>

// Far beyond any real channel list (100,000 channels take some 5 MB); a bigger file is refused
// rather than read into memory.
constexpr qint64 kMaxChannelListSize = 16 * 1024 * 1024;

// A channel number as read from an entry's "id": a number's integer value, or the number of a
// text holding a decimal number, cut to a signed 32-bit integer; 0 when the key is absent.
struct ChannelNumber {
  qint32 value = 0;
  // False when the id had to be cut, saturated, or was not a number at all.
  bool exact = true;
};
ChannelNumber readChannelNumber(const QJsonValue &id);

// The catalogue that a channel list's bytes hold: each entry logged as read, then freed of
// repeated names. Empty, with a log line that says why, when the bytes are not a JSON document
// or its root is not an array; an element that is not an object or has no text "name" is skipped
// with a log line.
ChannelList channelsFromData(const QByteArray &data);

// Takes out every later entry of a name met before (exact text equality), keeping the first of
// each name and the order of those that stay.
void removeRepeatedNames(ChannelList &channels);
