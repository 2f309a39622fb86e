/*
 * Tunes channels through a real controller started on a made-up channel list, then compares the
 * keys handed over, the state of the menu and the lines logged. The table-driven test puts its
 * rows straight into the controller, refreshes the menu, sets the selection and tunes. Two more
 * tests come in through the search field and through a FakeBox that answers the requests. The last
 * one checks the number-to-keys conversion alone, at zero and at both ends of qint32.
 */
#include "channels/Tuning.h"
#include "tests/channels/ChannelsFixture.h"
#include "tests/support/FakeBox.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using testing_support::BundleCopy;
using testing_support::Controller;

// "Seven" and "seven" differ only in case but carry 7 and 70, so a lookup that ignored case would
// send the wrong digits.
const QByteArray kChannels = channels_testing::channelListJson({
    {QStringLiteral("Hundred"), 100},
    {QStringLiteral("Seven"), 7},
    {QStringLiteral("Below"), -12},
    {QStringLiteral("No number"), std::nullopt},
    {QStringLiteral("seven"), 70},
});

// The channel list above, and a box address on loopback where nothing listens, so that no key
// leaves the machine.
void prepare(BundleCopy &bundle) {
  channels_testing::withChannelList(kChannels)(bundle);
  bundle.setRemoteControlHost(QStringLiteral("127.0.0.1:9"));
}

// selection is an index into rows, and the index just past them is the options row: with two rows
// that is 2.
struct TuneCase {
  const char *name;
  QStringList rows;
  std::uint64_t selection;
  QStringList keys;
  // Follows the selection, not the keys: an unknown title sends nothing and still closes the menu.
  bool closes;
  // Lines logged from the tuning on, in order.
  QStringList logged;
};

const TuneCase kTuneCases[] = {
    {"hundred_sends_three_digits_in_order",
     {"Hundred"},
     0,
     {"1", "0", "0"},
     true,
     {"selectChannel Hundred\n", "channel: Hundred command 100"}},
    {"seven_sends_one_digit",
     {"Hundred", "Seven"},
     1,
     {"7"},
     true,
     {"selectChannel Seven\n", "channel: Seven command 7"}},
    {"letter_case_counts_in_the_lookup",
     {"seven"},
     0,
     {"7", "0"},
     true,
     {"selectChannel seven\n", "channel: seven command 70"}},
    {"negative_sends_the_minus_sign_first",
     {"Below"},
     0,
     {"-", "1", "2"},
     true,
     {"selectChannel Below\n", "channel: Below command -12"}},
    {"missing_id_sends_zero",
     {"No number"},
     0,
     {"0"},
     true,
     {"selectChannel No number\n", "channel: No number command 0"}},
    {"title_not_in_the_catalogue_sends_nothing", {"Unknown"}, 0, {}, true, {"selectChannel Unknown\n"}},
    {"no_rows_does_nothing", {}, 0, {}, false, {}},
    {"selection_on_the_options_row_tunes_nothing",
     {"Hundred", "Seven"},
     2,
     {},
     false,
     {"tuneSelectedChannel: no channel row at selection 2"}},
    {"selection_naming_no_row_tunes_nothing",
     {"Hundred"},
     AppDelegate::NotFound,
     {},
     false,
     {QStringLiteral("tuneSelectedChannel: no channel row at selection %1").arg(AppDelegate::NotFound)}},
};

class Tune : public testing::TestWithParam<TuneCase> {};

TEST_P(Tune, SendsTheDigitsOfTheSelectedRowAndClosesTheMenu) {
  const TuneCase &c = GetParam();
  Controller ctl(prepare);
  channels_testing::openMenu(*ctl);
  *ctl->filteredChannels() = c.rows;
  // The rows bypass the search field, so the menu is refreshed by hand, before a selection is set
  // that refers to them.
  ctl->refreshMenu();
  ctl->setSelectedMenuItemIndex(c.selection);
  // Marks where the lines of start-up and of opening the menu end, so that they stay out of the
  // comparison.
  const qsizetype before = ctl.log.lines.size();

  ctl->tuneSelectedChannel();

  EXPECT_EQ(channels_testing::keysHandedOver(*ctl), c.keys);
  EXPECT_EQ(ctl->statusMenuForTesting()->isOpen(), !c.closes);
  const QStringList after = ctl.log.lines.mid(before);
  // Keeps only lines with these three prefixes, so other messages logged during the tuning do not
  // break the case.
  QStringList ours;
  for (const QString &line : after)
    if (line.startsWith(QStringLiteral("selectChannel")) || line.startsWith(QStringLiteral("channel: ")) ||
        line.startsWith(QStringLiteral("tuneSelectedChannel")))
      ours.append(line);
  EXPECT_EQ(ours, c.logged);
}

INSTANTIATE_TEST_SUITE_P(Tuning, Tune, testing::ValuesIn(kTuneCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Tuning, ReturnInTheSearchFieldTunesTheFirstMatch) {
  Controller ctl(prepare);
  channels_testing::openMenu(*ctl);
  channels_testing::typeIntoSearchField(*ctl, QStringLiteral("hun"));
  ASSERT_EQ(ctl->filteredChannelsMenuItems()->size(), 1u);
  channels_testing::pressKey(*ctl, Qt::Key_Return);
  EXPECT_EQ(channels_testing::keysHandedOver(*ctl), (QStringList{"1", "0", "0"}));
  EXPECT_TRUE(testing_support::waitFor([&] { return !ctl->statusMenuForTesting()->isOpen(); }));
}

TEST(Tuning, TheBoxReceivesTheDigitsInOrder) {
  // One answer for each digit of 100.
  testing_support::FakeBox box({QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("ok")});
  ASSERT_TRUE(box.isRunning());
  Controller ctl([&](BundleCopy &bundle) {
    channels_testing::withChannelList(kChannels)(bundle);
    bundle.setRemoteControlHost(box.host());
  });
  channels_testing::openMenu(*ctl);
  *ctl->filteredChannels() = QStringList{QStringLiteral("Hundred")};
  ctl->refreshMenu();
  ctl->tuneSelectedChannel();
  ASSERT_TRUE(box.waitForRequests(3));
  EXPECT_EQ(box.keys(), (QStringList{"1", "0", "0"}));
  // The third request reaching the box does not mean its answer has been handled, so the queue is
  // given time to run empty.
  EXPECT_TRUE(testing_support::waitFor([&] { return !ctl->currentCommand() && ctl->pendingCommands()->isEmpty(); }));
}

// The minimum has no positive counterpart in qint32, so a conversion that negated the number first
// would overflow.
TEST(Tuning, KeysForTheExtremeNumbers) {
  EXPECT_EQ(remoteKeysForChannelNumber(0), QStringList{"0"});
  EXPECT_EQ(remoteKeysForChannelNumber(std::numeric_limits<qint32>::min()).join(QString()),
            QStringLiteral("-2147483648"));
  EXPECT_EQ(remoteKeysForChannelNumber(std::numeric_limits<qint32>::max()).join(QString()),
            QStringLiteral("2147483647"));
}

} // namespace
