#pragma once

#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace channels_testing {

using Channel = std::pair<QString, int>;

// A channel list in the resource's format; an entry with no number gets no "id".
inline QByteArray channelListJson(const std::vector<std::pair<QString, std::optional<int>>> &channels) {
  QJsonArray array;
  for (const auto &[name, id] : channels) {
    QJsonObject entry{{QStringLiteral("name"), name}};
    if (id)
      entry.insert(QStringLiteral("id"), *id);
    array.append(entry);
  }
  return QJsonDocument(array).toJson();
}

// The controller started on the given channel list.
inline std::function<void(testing_support::BundleCopy &)> withChannelList(QByteArray content) {
  return [content = std::move(content)](testing_support::BundleCopy &bundle) {
    bundle.writeResource(QStringLiteral("channels.json"), content);
  };
}

// The catalogue as (name, number) pairs, for comparison.
inline std::vector<Channel> catalogueOf(const ChannelList &channels) {
  std::vector<Channel> out;
  for (const ChannelEntry &entry : channels)
    out.emplace_back(entry.name, entry.id);
  return out;
}

// The log lines that begin with a prefix, in order.
inline QStringList linesStartingWith(const QStringList &lines, const QString &prefix) {
  QStringList out;
  for (const QString &line : lines)
    if (line.startsWith(prefix))
      out.append(line);
  return out;
}

inline void openMenu(AppDelegate &ctl) {
  ctl.statusMenuForTesting()->popUpNear(platform::Rect(200, 200, 1, 1));
  testing_support::waitFor([&] { return ctl.statusMenuForTesting()->isOpen(); });
}

inline QWidget *searchFieldWidget(AppDelegate &ctl) { return ctl.searchTextField()->qtWidget(); }

// Types text into the search field key by key, as a user would: one key per UTF-16 unit, a
// surrogate pair as one key.
inline void typeIntoSearchField(AppDelegate &ctl, const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, searchFieldWidget(ctl), Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
    i += length - 1;
  }
}

inline void pressKey(AppDelegate &ctl, Qt::Key key) { QTest::keyClick(searchFieldWidget(ctl), key); }

// The keys handed to the command sender so far: the one in flight, then those waiting.
inline QStringList keysHandedOver(AppDelegate &ctl) {
  QStringList keys;
  if (ctl.currentCommand())
    keys.append(*ctl.currentCommand());
  keys.append(*ctl.pendingCommands());
  return keys;
}

} // namespace channels_testing

// Readable failures for the texts and pairs compared above.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const channels_testing::Channel &c, std::ostream *os) {
  *os << '(' << c.first.toStdString() << ", " << c.second << ')';
}
