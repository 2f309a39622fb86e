/*
 * Checks how a JSON channel list becomes the catalogue, at several depths. Load starts a whole
 * controller on a bundle holding each list and compares both the catalogue and the log it left,
 * while Number hands single JSON values to readChannelNumber. The plain tests call
 * channelsFromData and removeRepeatedNames directly, or start the controller on the shipped list.
 * Catalogue and log are compared separately because a repeated entry is dropped from the first but
 * still has its line in the second.
 */
#include "channels/Catalogue.h"
#include "tests/channels/ChannelsFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using channels_testing::Channel;
using testing_support::BundleCopy;
using testing_support::Controller;

const QString kResource = QStringLiteral("channels.json");

// One row of the Load table. Either content or prepare is set: a null content selects prepare,
// while an empty string is real content, a file of no bytes.
struct LoadCase {
  const char *name;
  // The resource's content, or none for a bundle that `prepare` arranges.
  const char *content;
  std::function<void(BundleCopy &)> prepare;
  // Compared in order and in full, so it states which of several equal names survives and where it
  // stands.
  std::vector<Channel> catalogue;
  // Every "channel: %@" line, in order.
  QStringList channelLines;
  // Other lines that must be there; "<bundle>" stands for the bundle's folder.
  QStringList alsoLogged;
};

// Builds the expected lines in the order given, repeats included: for kRepeated it gets TF1 twice
// although the catalogue keeps one. The names are read as UTF-8, so accents survive.
QStringList channelLines(std::initializer_list<const char *> names) {
  QStringList lines;
  for (const char *n : names)
    lines.append(QStringLiteral("channel: ") + QString::fromUtf8(n));
  return lines;
}

// The second TF1 has another number, 99, and must still go: the name alone decides what a repeat
// is.
const char *const kRepeated =
    R"([{"name":"TF1","id":1},{"name":"M6","id":6},{"name":"TF1","id":99},{"name":"Arte","id":7}])";
const char *const kFullyEqual = R"([{"name":"Arte","id":7},{"name":"Arte","id":7},{"name":"M6","id":6}])";
// X comes at 1, 2 and 4 with Y between, so the repeats are both adjacent and apart; X 1 and Y 3
// remain.
const char *const kThree = R"([{"name":"X","id":1},{"name":"X","id":2},{"name":"Y","id":3},{"name":"X","id":4}])";
// Small letters, capitals, an accent, and the same accent written as a combining mark.
const char *const kDiffering =
    R"([{"name":"equipe","id":1},{"name":"EQUIPE","id":2},{"name":"équipe","id":3},{"name":"e\u0301quipe","id":4}])";
// Nine elements, at indexes 0 to 8. The first seven are skipped, each with a log line that names
// its index; M6 at 7 is kept, and so is the entry at 8, since an empty text is still a text.
const char *const kBadElements =
    R"([1,"TF1",null,[],{"id":3},{"name":5,"id":4},{"name":null},{"name":"M6","id":6},{"name":"","id":8}])";

const char *const kNotJson = "channel list refused: not a JSON document";
// The entry's "x" holds arrays one inside another, up to the deepest level the reader takes, and
// one beyond it.
const QByteArray kDeepest = "[" + QByteArray(R"({"name":"Deep","id":1,"x":)") + QByteArray("[").repeated(1022) +
                            QByteArray("]").repeated(1022) + "}]";
// The outer array and the entry's object are two levels, so 1023 more arrays make 1025, one over
// the limit of 1024. The 1022 arrays of kDeepest make exactly 1024.
const QByteArray kTooDeep = "[" + QByteArray(R"({"name":"Deep","id":1,"x":)") + QByteArray("[").repeated(1023) +
                            QByteArray("]").repeated(1023) + "}]";

// The table stores bare pointers into kDeepest and kTooDeep, so both must be defined above it:
// objects in one source file are initialised in order. They are const and live as long as the
// program, which keeps the pointers valid. Contents are measured with strlen, so a row cannot hold
// a zero byte.
const LoadCase kLoadCases[] = {
    {"repeated_name_other_number_keeps_the_first",
     kRepeated,
     {},
     {{"TF1", 1}, {"M6", 6}, {"Arte", 7}},
     channelLines({"TF1", "M6", "TF1", "Arte"}),
     {}},
    {"two_fully_equal_entries_keep_one",
     kFullyEqual,
     {},
     {{"Arte", 7}, {"M6", 6}},
     channelLines({"Arte", "Arte", "M6"}),
     {}},
    {"three_of_one_name_keep_the_first", kThree, {}, {{"X", 1}, {"Y", 3}}, channelLines({"X", "X", "Y", "X"}), {}},
    {"letter_case_and_accents_make_other_names",
     kDiffering,
     {},
     {{"equipe", 1}, {"EQUIPE", 2}, {QString::fromUtf8("équipe"), 3}, {QString::fromUtf8("e\u0301quipe"), 4}},
     channelLines({"equipe", "EQUIPE", "équipe", "e\u0301quipe"}),
     {}},
    {"empty_array", "[]", {}, {}, {}, {}},
    {"not_json", R"([{"name":"TF1","id":1},)", {}, {}, {}, {kNotJson}},
    {"empty_file", "", {}, {}, {}, {kNotJson}},
    {"bad_json_after_good_entries_lists_none",
     R"([{"name":"TF1","id":1},{"name":"M6","id":06}])",
     {},
     {},
     {},
     {kNotJson}},
    {"colon_after_a_value", R"([{"name":"TF1","id":1},{"name":"M6": 6, "id":6}])", {}, {}, {}, {kNotJson}},
    {"too_deep", kTooDeep.constData(), {}, {}, {}, {"channel list refused: nested more than 1024 levels deep"}},
    {"as_deep_as_allowed", kDeepest.constData(), {}, {{"Deep", 1}}, channelLines({"Deep"}), {}},
    {"root_is_a_single_value", "5", {}, {}, {}, {"channel list refused: its root is not an array or an object"}},
    {"root_is_an_object", R"({"name":"TF1","id":1})", {}, {}, {}, {"channel list skipped: its root is not an array"}},
    {"root_object_that_is_not_json", R"({"name":"TF1","id":})", {}, {}, {}, {kNotJson}},
    // What QJsonDocument read beyond simdjson, the reader still reads; what it refused, it refuses.
    {"read_as_the_lenient_reader_did",
     "\xEF\xBB\xBF [ {\"na\\u006de\" : \"TF\\u0031\", \"id\" : 1} , {\"name\":\"Big\",\"id\":100000000000000000000},"
     "{\"name\":\"\\udc00\",\"id\":3}, {\"name\":\"Twice\",\"name\":\"Last\",\"id\":4,\"id\":\"5\"} ]",
     {},
     {{"TF1", 1}, {"Big", 2147483647}, {QString(QChar(0xDC00)), 3}, {"Last", 5}},
     QStringList{QStringLiteral("channel: TF1"), QStringLiteral("channel: Big"),
                 QStringLiteral("channel: ") + QChar(0xDC00), QStringLiteral("channel: Last")},
     {"channel id of Big is no 32-bit integer, read as 2147483647"}},
    // QJsonDocument dropped the mark that starts a value's text, and kept the one that starts a key.
    {"byte_order_marks_inside_texts",
     "[{\"\xEF\xBB\xBFname\":\"A\",\"id\":1},{\"name\":\"\xEF\xBB\xBF"
     "B\",\"id\":2}]",
     {},
     {{"B", 2}},
     channelLines({"B"}),
     {"channel 0 skipped: no text name"}},
    {"number_that_rounds_to_zero", R"([{"name":"TF1","id":1e-400}])", {}, {}, {}, {kNotJson}},
    {"number_too_large_for_a_double", R"([{"name":"TF1","id":1e400}])", {}, {}, {}, {kNotJson}},
    {"bad_elements_are_skipped",
     kBadElements,
     {},
     {{"M6", 6}, {"", 8}},
     channelLines({"M6", ""}),
     {"channel 0 skipped: not an object", "channel 1 skipped: not an object", "channel 2 skipped: not an object",
      "channel 3 skipped: not an object", "channel 4 skipped: no text name", "channel 5 skipped: no text name",
      "channel 6 skipped: no text name"}},
    {"missing_resource",
     nullptr,
     [](BundleCopy &b) { b.removeResource(kResource); },
     {},
     {},
     {"channel list channels.json not found"}},
    {"folder_in_place_of_the_resource",
     nullptr,
     [](BundleCopy &b) {
       // The file has to go first, because mkdir fails while something of that name exists.
       b.removeResource(kResource);
       QDir(b.path()).mkdir(kResource);
     },
     {},
     {},
     {"channel list channels.json not found"}},
    {"resource_too_big_to_read",
     nullptr,
     [](BundleCopy &b) {
       // One byte over the limit is the smallest size that must be refused. QFile resizes by file
       // name, so the file need not be open.
       QFile file(QDir(b.path()).filePath(kResource));
       // A failed ASSERT leaves only this lambda; the test is marked as failed but its body still
       // runs.
       ASSERT_TRUE(file.resize(kMaxChannelListSize + 1)); // sparse: nothing is written
     },
     {},
     {},
     {"channel list unreadable: <bundle>/channels.json"}},
};

class Load : public testing::TestWithParam<LoadCase> {};

// Starts a controller on the row's bundle, then checks the catalogue, the reported size, the entry
// lines in order, and the extra lines wherever they stand.
TEST_P(Load, ReadsLogsAndDropsLaterRepeats) {
  const LoadCase &c = GetParam();
  Controller ctl(c.content ? channels_testing::withChannelList(QByteArray(c.content)) : c.prepare);
  // Rows without content expect a size of 0: a missing list, a folder in its place and an
  // oversized file all count as no data.
  const quint64 bytes = c.content ? std::strlen(c.content) : 0;
  ASSERT_NE(ctl->channels(), nullptr);
  EXPECT_EQ(channels_testing::catalogueOf(*ctl->channels()), c.catalogue);
  const QStringList &lines = ctl.log.lines;
  EXPECT_EQ(channels_testing::linesStartingWith(lines, QStringLiteral("JSon data : ")),
            QStringList{QStringLiteral("JSon data : %1").arg(bytes)});
  EXPECT_EQ(channels_testing::linesStartingWith(lines, QStringLiteral("channel: ")), c.channelLines);
  // Taken by value because the placeholder is replaced in it, and the row itself is const.
  for (QString line : c.alsoLogged) {
    line.replace(QStringLiteral("<bundle>"), ctl.bundle.path());
    EXPECT_TRUE(ctl.log.contains(line)) << line.toStdString();
  }
  // The size comes first, then the entries.
  const qsizetype dataLine = lines.indexOf(QStringLiteral("JSon data : %1").arg(bytes));
  // indexOf gives -1 for a missing line, and a missing size line would pass here; the comparison
  // of the size lines above is what reports that.
  if (!c.channelLines.isEmpty())
    EXPECT_LT(dataLine, lines.indexOf(c.channelLines.first()));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, Load, testing::ValuesIn(kLoadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A value as found under "id" and what it must be read as. An absent id is 0 and exact; null, true
// and an array are also 0 but not exact, which keeps "no number given" apart from "unusable
// number".
struct NumberCase {
  const char *name;
  QJsonValue id;
  qint32 value;
  bool exact;
};

constexpr qint32 kMax = std::numeric_limits<qint32>::max();
constexpr qint32 kMin = std::numeric_limits<qint32>::min();

// The text rows follow the same range as the numbers: "-2147483649" is one below kMin and
// saturates to it. Text of a whole number in range is exact even with spaces around it, but
// "12abc" is not, although its 12 is used. The qint64 casts settle which QJsonValue constructor
// takes the large literals.
const NumberCase kNumberCases[] = {
    {"absent", QJsonValue(QJsonValue::Undefined), 0, true},
    {"whole_number", QJsonValue(100), 100, true},
    {"negative", QJsonValue(-12), -12, true},
    {"largest", QJsonValue(qint64(kMax)), kMax, true},
    {"smallest", QJsonValue(qint64(kMin)), kMin, true},
    {"above_range_saturates", QJsonValue(qint64(3000000000)), kMax, false},
    {"below_range_saturates", QJsonValue(qint64(-3000000000)), kMin, false},
    {"huge_double_saturates", QJsonValue(1e300), kMax, false},
    {"fraction_is_cut_toward_zero", QJsonValue(-7.9), -7, false},
    {"decimal_text", QJsonValue(QStringLiteral("42")), 42, true},
    {"decimal_text_with_spaces_and_sign", QJsonValue(QStringLiteral(" -7 ")), -7, true},
    {"decimal_text_above_range", QJsonValue(QStringLiteral("99999999999")), kMax, false},
    {"decimal_text_below_range", QJsonValue(QStringLiteral("-2147483649")), kMin, false},
    {"text_with_a_tail_reads_its_number", QJsonValue(QStringLiteral("12abc")), 12, false},
    {"text_without_digits", QJsonValue(QStringLiteral("abc")), 0, false},
    {"null", QJsonValue(QJsonValue::Null), 0, false},
    {"boolean", QJsonValue(true), 0, false},
    {"array", QJsonValue(QJsonArray{5}), 0, false},
};

class Number : public testing::TestWithParam<NumberCase> {};

TEST_P(Number, ReadsASigned32BitInteger) {
  const NumberCase &c = GetParam();
  const ChannelNumber n = readChannelNumber(c.id);
  EXPECT_EQ(n.value, c.value);
  EXPECT_EQ(n.exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Number, testing::ValuesIn(kNumberCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Catalogue, AnUnusableIdIsLoggedAndReadAsItsNumber) {
  testing_support::LogCapture log;
  const ChannelList channels = channelsFromData(R"([{"name":"Big","id":3000000000},{"name":"Text","id":"5"}])");
  // Both entries stay in the catalogue: an id out of range changes the number, not whether the
  // channel is listed.
  EXPECT_EQ(channels_testing::catalogueOf(channels), (std::vector<Channel>{{"Big", kMax}, {"Text", 5}}));
  // Exactly one line is expected, for Big. The text "5" reads exactly as 5, so it must not be
  // reported.
  EXPECT_EQ(channels_testing::linesStartingWith(log.lines, QStringLiteral("channel id")),
            QStringList{QStringLiteral("channel id of Big is no 32-bit integer, read as 2147483647")});
}

// The keys the catalogue does not read go along with each entry, as the list writes them.
TEST(Catalogue, EntriesCarryTheirOtherKeys) {
  testing_support::LogCapture log;
  // The byte order mark, the blanks, the newline and the tab surround the entries on purpose: none
  // of them may disturb what each entry carries. M6 has no id, and its object must not gain one.
  const ChannelList channels = channelsFromData("\xEF\xBB\xBF[ {\"name\":\"TF1\",\"id\":1,\"hd\":true} ,\n"
                                                "{\"tags\":[\"x\",{\"y\":null}],\"name\":\"M6\"}\t]");
  ASSERT_EQ(channels.size(), 2);
  EXPECT_EQ(channels[0].object(), (QJsonObject{{"name", "TF1"}, {"id", 1}, {"hd", true}}));
  EXPECT_EQ(channels[1].object(),
            (QJsonObject{{"tags", QJsonArray{"x", QJsonObject{{"y", QJsonValue::Null}}}}, {"name", "M6"}}));
  // An entry not read from a list has no source object, so it gives an empty one.
  EXPECT_TRUE(ChannelEntry(QStringLiteral("Made in code")).object().isEmpty());
}

// The walk of the names seen, as a linear search, against which the fast removal is checked.
ChannelList withoutRepeatsByLinearSearch(const ChannelList &channels) {
  // Names are compared exactly and the first of each is kept, in list order. Each entry searches
  // all names kept so far, which is slow but plain enough to serve as the reference.
  QStringList seen;
  ChannelList kept;
  for (const ChannelEntry &entry : channels) {
    if (seen.contains(entry.name))
      continue;
    seen.append(entry.name);
    kept.append(entry);
  }
  return kept;
}

// Draws 3000 entries from at most 400 names, so at least 2600 of them are repeats.
TEST(Catalogue, RemovingRepeatsMatchesTheLinearSearch) {
  ChannelList channels;
  // The fixed seed gives the same list on every run, so a failure can be repeated.
  quint32 state = 12345;
  for (int i = 0; i < 3000; ++i) {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The name uses the upper
    // half because the low bits of such a generator repeat quickly: the first state is 3554416254,
    // its upper half 54236, and the remainder by 400 gives "Channel 236".
    state = state * 1103515245u + 12345u;
    // The running index as the number shows which of several equal names was kept; names alone
    // would not.
    channels.append(ChannelEntry(QStringLiteral("Channel %1").arg((state >> 16) % 400), i));
  }
  // The removal works in place, so it gets a copy and the untouched list goes to the reference.
  ChannelList fast = channels;
  removeRepeatedNames(fast);
  EXPECT_EQ(channels_testing::catalogueOf(fast), channels_testing::catalogueOf(withoutRepeatsByLinearSearch(channels)));
}

TEST(Catalogue, ShippedListHasUniqueNamesInNumberOrder) {
  Controller ctl;
  const ChannelList &channels = *ctl->channels();
  // Stops the test on a short list, since first(7) below needs at least seven entries.
  ASSERT_GE(channels.size(), 150);
  // Repeats are logged as well, so equal counts mean that nothing was dropped.
  EXPECT_EQ(channels_testing::linesStartingWith(ctl.log.lines, QStringLiteral("channel: ")).size(), channels.size())
      << "no repeats were dropped";
  const std::vector<Channel> expectedStart = {{"TF1", 1},      {"France 2", 2}, {"France 3", 3}, {"Canal+", 4},
                                              {"France 5", 5}, {"M6", 6},       {"Arte", 7}};
  EXPECT_EQ(channels_testing::catalogueOf(channels.first(7)), expectedStart);
  // Starts at 1 to compare each entry with the one before. The order is strict, so two channels
  // sharing a number fail too.
  for (qsizetype i = 1; i < channels.size(); ++i)
    EXPECT_LT(channels[i - 1].id, channels[i].id) << channels[i].name.toStdString();
}

} // namespace
