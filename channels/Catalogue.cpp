#include "channels/Catalogue.h"

#include "core/AppDelegate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>
#include <limits>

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
  QSet<QString> seen;
  seen.reserve(channels.size());
  // The entries that stay move down over those that go, so one pass keeps the order.
  qsizetype kept = 0;
  for (qsizetype i = 0; i < channels.size(); ++i) {
    const qsizetype before = seen.size();
    seen.insert(channels.at(i).name);
    if (seen.size() == before)
      continue;
    if (kept != i)
      channels[kept] = std::move(channels[i]);
    ++kept;
  }
  channels.erase(channels.begin() + kept, channels.end());
}

ChannelList channelsFromData(const QByteArray &data) {
  ChannelList channels;
  const std::optional<QJsonValue> root = platform::jsonObjectWithData(data);
  if (!root)
    return channels;
  if (!root->isArray()) {
    log("channel list skipped: its root is not an array");
    return channels;
  }
  const QJsonArray elements = root->toArray();
  channels.reserve(elements.size());
  for (qsizetype i = 0; i < elements.size(); ++i) {
    const QJsonValue element = elements.at(i);
    if (!element.isObject()) {
      log("channel %lu skipped: not an object", quint64(i));
      continue;
    }
    const QJsonObject object = element.toObject();
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString()) {
      log("channel %lu skipped: no text name", quint64(i));
      continue;
    }
    const QString text = name.toString();
    log("channel: %@", text);
    const ChannelNumber number = readChannelNumber(object.value(QLatin1String("id")));
    if (!number.exact)
      log("channel id of %@ is no 32-bit integer, read as %d", text, number.value);
    channels.append(ChannelEntry(text, number.value, object));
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
