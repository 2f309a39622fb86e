// The catalogue reader: any bytes give a catalogue (empty when they are not a channel list), with
// unique names, each the first of its name in the list, and each found by a search for itself.

#include "channels/Catalogue.h"
#include "channels/Search.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/LineCheckSink.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace {

// The first entry of each text name, in order, found the slow and obvious way.
QStringList firstOfEachName(const QByteArray &bytes) {
  QStringList names;
  const std::optional<QJsonValue> root = platform::jsonObjectWithData(bytes);
  if (!root || !root->isArray())
    return names;
  for (const QJsonValue element : root->toArray()) {
    const QJsonValue name = element.toObject().value(QLatin1String("name"));
    if (name.isString() && !names.contains(name.toString()))
      names.append(name.toString());
  }
  return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  LineCheckSink sink;
  platform::LogSink *previous = platform::setLogSink(&sink);
  const QByteArray bytes = fuzzBytes(data, size);
  const ChannelList channels = channelsFromData(bytes);

  QStringList names;
  for (const ChannelEntry &entry : channels) {
    names.append(entry.name);
    FUZZ_CHECK(entry.searchName == searchKey(entry.name));
    FUZZ_CHECK(entry.id == readChannelNumber(entry.object().value(QLatin1String("id"))).value);
  }
  FUZZ_CHECK(names == firstOfEachName(bytes));

  // A name typed whole finds its channel, and every match holds the typed text.
  for (qsizetype i = 0; i < std::min<qsizetype>(channels.size(), 4); ++i) {
    const ChannelEntry &entry = channels.at(i);
    const QStringList found = matchingChannelNames(channels, entry.name);
    FUZZ_CHECK(found.contains(entry.name) || entry.searchName.isEmpty());
    const QString needle = searchKey(entry.name);
    for (const QString &name : found)
      FUZZ_CHECK(searchKey(name).contains(needle));
  }
  platform::setLogSink(previous);
  return 0;
}
