#pragma once

#include "channels/ChannelEntry.h"

#include <QStringList>

// The form in which names and search texts meet: Unicode lower case, the same in every locale,
// then canonical composition, so that equivalent spellings of a text are the same units.
QString searchKey(const QString &text);

// True when `needle` occurs in `key` (both search keys) as a whole run of characters: the match
// neither starts nor ends inside a character with its combining marks. An empty needle occurs
// nowhere.
bool searchKeyContains(const QString &key, const QString &needle);

// The names of the entries whose lower-cased name contains the lower-cased search text, in
// catalogue order and as the catalogue holds them.
QStringList matchingChannelNames(const ChannelList &channels, const QString &searchText);
