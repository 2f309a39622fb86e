/*
 * Checks the channel search twice over one table of cases. Matcher calls matchingChannelNames
 * directly; Typing sends the rows marked as typed through the search field of a running controller
 * and also compares the log, the menu rows and the selection. A last test holds searchKey to Qt's
 * own lower casing and composition.
 */
#include "channels/Search.h"
#include "tests/channels/ChannelsFixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::Controller;

// found lists the matches in catalogue order and in full, even where the menu shows fewer.
struct SearchCase {
  const char *name;
  QStringList catalogue;
  QString text;
  QStringList found;
  // Also typed key by key into the search field of the open menu.
  bool typed;
};

// Counts from 1 to count, both included.
QStringList numbered(const char *prefix, int count) {
  QStringList names;
  for (int i = 1; i <= count; ++i)
    names.append(QString::fromUtf8(prefix) + QString::number(i));
  return names;
}

// Must stand above kCases, which copies it during start-up.
const QStringList kTwelve = numbered("France ", 12);

const SearchCase kCases[] = {
    {"capitals_find_small_letters", {"arte", "TF1"}, "ARTE", {"arte"}, true},
    {"small_letters_find_capitals", {"ARTE", "TF1"}, "arte", {"ARTE"}, false},
    {"text_in_the_middle_of_a_name", {"TF1 Séries Films", "TF1"}, "séries", {"TF1 Séries Films"}, true},
    {"text_twice_in_a_name_lists_it_once", {"Canal+ Canal", "M6"}, "canal", {"Canal+ Canal"}, false},
    {"twelve_matches_give_ten_rows", kTwelve + QStringList{"Arte"}, "FRAN", kTwelve, true},
    {"empty_text_finds_nothing", {"Arte", ""}, "", {}, true},
    {"e_does_not_find_e_acute", {"Télé", "Tele"}, "e", {"Tele"}, true},
    {"e_acute_does_not_find_e", {"Télé", "Tele"}, "é", {"Télé"}, false},
    {"precomposed_finds_decomposed", {"Te\u0301le\u0301"}, "télé", {"Te\u0301le\u0301"}, false},
    {"decomposed_finds_precomposed", {"Télé"}, "te\u0301", {"Télé"}, true},
    {"decomposed_capital_found_by_precomposed", {"E\u0301QUIPE"}, "équipe", {"E\u0301QUIPE"}, false},
    {"match_does_not_split_a_letter_from_its_mark", {"Te\u0301le\u0301", "q\u0303 TV", "q TV"}, "te", {}, false},
    {"lone_mark_does_not_match_inside_a_letter", {"q\u0303 TV"}, "\u0303", {}, false},
    {"letter_without_a_precomposed_form_keeps_its_mark", {"q\u0303 TV", "q TV"}, "q", {"q TV"}, false},
    {"spaces_at_both_ends_count", {"TF1 Séries Films", "Séries"}, " séries ", {"TF1 Séries Films"}, true},
    {"trailing_space_counts", {"TF1 Séries Films", "TF1"}, "tf1 ", {"TF1 Séries Films"}, false},
    {"greek", {"ΕΡΤ World", "Star"}, "ερτ", {"ΕΡΤ World"}, true},
    {"cyrillic", {"Первый канал", "Россия 1"}, "РОССИЯ", {"Россия 1"}, true},
};

std::string caseName(const testing::TestParamInfo<SearchCase> &info) { return info.param.name; }

class Matcher : public testing::TestWithParam<SearchCase> {};

TEST_P(Matcher, FindsTheNamesThatContainTheText) {
  const SearchCase &c = GetParam();
  ChannelList channels;
  for (const QString &name : c.catalogue)
    channels.append(ChannelEntry(name, int(channels.size()) + 1));
  EXPECT_EQ(matchingChannelNames(channels, c.text), c.found);
}

INSTANTIATE_TEST_SUITE_P(Search, Matcher, testing::ValuesIn(kCases), caseName);

// Picks the rows worth a controller and a menu each; the others run in Matcher only.
std::vector<SearchCase> typedCases() {
  std::vector<SearchCase> cases;
  for (const SearchCase &c : kCases)
    if (c.typed)
      cases.push_back(c);
  return cases;
}

class Typing : public testing::TestWithParam<SearchCase> {};

// The whole road: keys into the field, the search on each change, the rows and the selection.
TEST_P(Typing, ListsTheMatchesAsRowsAndSelectsTheFirst) {
  const SearchCase &c = GetParam();
  std::vector<std::pair<QString, std::optional<int>>> list;
  for (const QString &name : c.catalogue)
    list.emplace_back(name, int(list.size()) + 1);
  Controller ctl(channels_testing::withChannelList(channels_testing::channelListJson(list)));
  channels_testing::openMenu(*ctl);

  // Everything but the last key, then the last one with the selection away from the first row.
  const QString typed = c.text.isEmpty() ? QStringLiteral("a") : c.text.chopped(1);
  // Leaves one change for later, so that the final search starts from a known selection. An empty
  // text cannot be typed, so that row types "a" here and deletes it below.
  channels_testing::typeIntoSearchField(*ctl, typed);
  // Any row but the first would do: index 0 afterwards then proves that the search moved the
  // selection.
  ctl->setSelectedMenuItemIndex(3);
  if (c.text.isEmpty())
    channels_testing::pressKey(*ctl, Qt::Key_Backspace);
  else
    channels_testing::typeIntoSearchField(*ctl, c.text.right(1));
  ASSERT_EQ(ctl->searchTextField()->stringValue(), c.text);

  EXPECT_EQ(*ctl->filteredChannels(), c.found);
  const QStringList &lines = ctl.log.lines;
  // Every key ran a search of its own, so only the lines from the last "updateMenu" on belong to
  // the full text.
  const QStringList lastSearch = lines.mid(lines.lastIndexOf(QStringLiteral("updateMenu")));
  QStringList expectedLines;
  for (const QString &name : c.found)
    expectedLines.append(QStringLiteral("filtered channel: ") + name);
  EXPECT_EQ(channels_testing::linesStartingWith(lastSearch, QStringLiteral("filtered channel: ")), expectedLines);
  QStringList rowTitles;
  for (const auto &row : *ctl->filteredChannelsMenuItems())
    rowTitles.append(row->title());
  // The menu shows ten rows at most: "FRAN" finds twelve names and gets the first ten.
  EXPECT_EQ(rowTitles, c.found.first(std::min<qsizetype>(10, c.found.size())));
  // A search without matches leaves the selection at 3, where it was put above.
  EXPECT_EQ(ctl->selectedMenuItemIndex(), c.found.isEmpty() ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Search, Typing, testing::ValuesIn(typedCases()), caseName);

} // namespace

namespace {

// Names of Latin-1 characters take a shorter road to their search form; it must end where Qt's
// lower case and composition end, capitals of every accent, ×, ß and ÿ included.
TEST(Search, KeyOfLatin1TextIsQtsLowerCaseComposed) {
  // Collects the characters 1 to 255 in one text; zero is left out.
  QString everyLatin1;
  for (char16_t u = 1; u < 0x100; ++u)
    everyLatin1.append(QChar(u));
  const QString texts[] = {everyLatin1, QStringLiteral("TF1 SÉRIES FILMS"), QStringLiteral("ÀÉÎÕÜ ÇÑ Þ×÷ßÿ"),
                           QString()};
  for (const QString &text : texts)
    EXPECT_EQ(searchKey(text), text.toLower().normalized(QString::NormalizationForm_C)) << text.toStdString();
}

} // namespace
