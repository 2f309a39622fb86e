#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One channel of the catalogue, as the channel list gives it.
struct ChannelEntry {
  ChannelEntry() = default;
  // Works out the search form of the name; make entries through here so the two always agree.
  explicit ChannelEntry(QString name, qint32 id = 0, QJsonObject object = {});

  QString name;
  qint32 id = 0;
  // The name lower-cased and normalised once at load, for the search.
  QString searchName;
  // The entry as the list gives it, its other keys included, carried along unread.
  QJsonObject object;
};

using ChannelList = QList<ChannelEntry>;
