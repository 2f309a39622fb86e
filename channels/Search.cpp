#include "channels/Search.h"

#include "core/AppDelegate.h"
#include "platform/foundation/Log.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <algorithm>

ChannelEntry::ChannelEntry(QString name, qint32 id, SharedText json)
    : name(std::move(name)), id(id), searchName(searchKey(this->name)), json(std::move(json)) {}

QJsonObject ChannelEntry::object() const { return QJsonDocument::fromJson(json.view().toByteArray()).object(); }

QString searchKey(const QString &text) {
  // Latin-1 text is its own composition (nothing composes before U+0300), and its lower case is
  // a shift of the capitals: done here, it skips Qt's case and composition tables.
  const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
  if (!latin1)
    return text.toLower().normalized(QString::NormalizationForm_C);
  QString key(text.size(), Qt::Uninitialized);
  std::transform(text.cbegin(), text.cend(), key.begin(), [](QChar c) {
    const char16_t u = c.unicode();
    const bool capital = (u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
    return capital ? QChar(u + 0x20) : c;
  });
  return key;
}

namespace {

// Whether a match may start or end at `pos`: not between a character and its combining marks,
// nor inside any other cluster that reads as one character.
bool isCharacterBoundary(const QString &text, qsizetype pos) {
  if (pos <= 0 || pos >= text.size())
    return true;
  const char16_t before = text[pos - 1].unicode();
  const char16_t after = text[pos].unicode();
  // Below the combining marks every character stands alone, save a carriage return and line
  // feed; this spares the boundary finder for nearly every name.
  if (before < 0x300 && after < 0x300)
    return !(before == u'\r' && after == u'\n');
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(pos);
  return finder.isAtBoundary();
}

} // namespace

bool searchKeyContains(const QString &key, const QString &needle) {
  if (needle.isEmpty())
    return false;
  for (qsizetype pos = key.indexOf(needle); pos >= 0; pos = key.indexOf(needle, pos + 1))
    if (isCharacterBoundary(key, pos) && isCharacterBoundary(key, pos + needle.size()))
      return true;
  return false;
}

QStringList matchingChannelNames(const ChannelList &channels, const QString &searchText) {
  QStringList names;
  const QString needle = searchKey(searchText);
  if (needle.isEmpty())
    return names;
  for (const ChannelEntry &entry : channels)
    if (searchKeyContains(entry.searchName, needle))
      names.append(entry.name);
  return names;
}

void AppDelegate::updateMenu() {
  platform::log("updateMenu");
  filteredChannels_->clear();
  const QString text = searchTextField_ ? searchTextField_->stringValue() : QString();
  if (channels_) {
    for (const QString &name : matchingChannelNames(*channels_, text)) {
      platform::log("filtered channel: %@", name);
      filteredChannels_->append(name);
    }
  }
  refreshMenu();
  if (!filteredChannelsMenuItems_->empty())
    selectedMenuItemIndex_ = 0;
}
