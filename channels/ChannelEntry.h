#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A part of a text that many share: one entry's bytes within the whole channel list, which stays
// in memory once rather than as a copy per entry.
struct SharedText {
  QByteArray whole;
  qsizetype from = 0;
  qsizetype size = 0;
  QByteArrayView view() const { return QByteArrayView(whole).sliced(from, size); }
};

// One channel of the catalogue, as the channel list gives it.
struct ChannelEntry {
  ChannelEntry() = default;
  // Works out the search form of the name; make entries through here so the two always agree.
  explicit ChannelEntry(QString name, qint32 id = 0, SharedText json = {});

  QString name;
  qint32 id = 0;
  // The name lower-cased and normalised once at load, for the search.
  QString searchName;
  // The entry as the list writes it, its other keys included, carried along unread: kept as text,
  // since making a Qt object of every entry would take longer than the rest of the load.
  SharedText json;
  // That text read as an object (empty for an entry made in code).
  QJsonObject object() const;
};

using ChannelList = QList<ChannelEntry>;
