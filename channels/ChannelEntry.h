#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One channel of the catalogue, as the channel list gives it.
struct ChannelEntry {
  QString name;
  qint32 id = 0;
  // The name lower-cased and normalised once at load, for the search.
  QString searchName;
  // The entry's other keys, carried along unread.
  QJsonObject object;
};

using ChannelList = QList<ChannelEntry>;
