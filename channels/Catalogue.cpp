#include "channels/Catalogue.h"

#include "core/AppDelegate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

#include <QHashFunctions>

#include <cmath>
#include <limits>
#include <vector>

using platform::log;

namespace {

constexpr qint64 kMin = std::numeric_limits<qint32>::min();
constexpr qint64 kMax = std::numeric_limits<qint32>::max();

ChannelNumber saturated(qint64 value, bool exact) {
  if (value < kMin)
    return {qint32(kMin), false};
  if (value > kMax)
    return {qint32(kMax), false};
  return {qint32(value), exact};
}

ChannelNumber fromDouble(double value) {
  if (std::isnan(value)) // not from JSON text, but a value made in code can hold one
    return {0, false};
  const double whole = std::trunc(value);
  if (whole < double(kMin))
    return {qint32(kMin), false};
  if (whole > double(kMax))
    return {qint32(kMax), false};
  return {qint32(whole), whole == value};
}

// Leading white space, a sign, digits: the number those give. Exact when nothing but white space
// follows the digits.
ChannelNumber fromDecimalText(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace())
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    negative = text[i++] == u'-';
  const qsizetype firstDigit = i;
  qint64 magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    magnitude = std::min(magnitude * 10 + (text[i].unicode() - u'0'), kMax + 2);
  const bool hasDigits = i > firstDigit;
  while (i < text.size() && text[i].isSpace())
    ++i;
  return saturated(negative ? -magnitude : magnitude, hasDigits && i == text.size());
}

} // namespace

ChannelNumber readChannelNumber(const QJsonValue &id) {
  switch (id.type()) {
  case QJsonValue::Undefined:
    return {0, true};
  case QJsonValue::Double: {
    // Whole numbers come from the reader as 64-bit integers when they fit, exactly.
    const QVariant number = id.toVariant();
    if (number.typeId() == QMetaType::LongLong)
      return saturated(number.toLongLong(), true);
    return fromDouble(id.toDouble());
  }
  case QJsonValue::String:
    return fromDecimalText(id.toString());
  default:
    return {0, false};
  }
}

void removeRepeatedNames(ChannelList &channels) {
  // The places of the entries kept so far, in a table open-addressed by the names' hashes: one
  // allocation in all, where a set of names makes one per name. The process's random seed keeps
  // a list made to collide from slowing it down.
  size_t capacity = 16;
  while (capacity < size_t(channels.size()) * 2)
    capacity *= 2;
  std::vector<qsizetype> places(capacity, -1);
  const size_t seed = QHashSeed::globalSeed();
  // The entries that stay move down over those that go, so one pass keeps the order.
  qsizetype kept = 0;
  for (qsizetype i = 0; i < channels.size(); ++i) {
    const QString &name = channels.at(i).name;
    size_t slot = qHash(name, seed) & (capacity - 1);
    while (places[slot] >= 0 && channels.at(places[slot]).name != name)
      slot = (slot + 1) & (capacity - 1);
    if (places[slot] >= 0)
      continue;
    if (kept != i)
      channels[kept] = std::move(channels[i]);
    places[slot] = kept++;
  }
  channels.erase(channels.begin() + kept, channels.end());
}

ChannelList channelsFromData(const QByteArray &data) {
  ChannelList channels;
  auto read = platform::readJsonArray(data, {QLatin1StringView("name"), QLatin1StringView("id")});
  if (const platform::JsonRefusal *refusal = std::get_if<platform::JsonRefusal>(&read)) {
    if (*refusal == platform::JsonRefusal::RootNotArray)
      log("channel list skipped: its root is not an array");
    else
      log("channel list refused: %@", platform::describe(*refusal));
    return channels;
  }
  std::vector<platform::JsonArrayElement> &elements = std::get<std::vector<platform::JsonArrayElement>>(read);
  channels.reserve(qsizetype(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    platform::JsonArrayElement &element = elements[i];
    if (!element.isObject) {
      log("channel %lu skipped: not an object", quint64(i));
      continue;
    }
    const QString *name = std::get_if<QString>(&element.values[0]);
    if (!name) {
      log("channel %lu skipped: no text name", quint64(i));
      continue;
    }
    const QString text = *name;
    log("channel: %@", text);
    const platform::JsonPicked &id = element.values[1];
    const ChannelNumber number = readChannelNumber(
        std::holds_alternative<QString>(id) ? QJsonValue(std::get<QString>(id)) : std::get<QJsonValue>(id));
    if (!number.exact)
      log("channel id of %@ is no 32-bit integer, read as %d", text, number.value);
    channels.append(ChannelEntry(text, number.value, {data, element.textFrom, element.textSize}));
  }
  removeRepeatedNames(channels);
  return channels;
}

void AppDelegate::loadChannels() {
  platform::Application *app = platform::Application::shared();
  const QString path =
      app ? app->mainBundle().pathForResource(QStringLiteral("channels"), QStringLiteral("json")) : QString();
  const std::optional<QByteArray> data =
      path.isEmpty() ? std::nullopt : platform::FileManager::contentsAtPath(path, kMaxChannelListSize);
  log("JSon data : %lu", quint64(data ? data->size() : 0));
  if (!data) {
    // The reader is never given absent data; the rest of the system works on with no channels.
    if (path.isEmpty())
      log("channel list channels.json not found");
    else
      log("channel list unreadable: %@", path);
    channels_ = std::make_shared<ChannelList>();
    return;
  }
  channels_ = std::make_shared<ChannelList>(channelsFromData(*data));
}
