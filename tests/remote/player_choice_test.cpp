/*
 * Checks how the remote settles which box it talks to. A typed host goes through checkHost, which
 * gives one HostProblem or None, and an accepted host must come out of remoteControlUrl as the
 * URL's whole authority. The choice of player is kept in the options as a number or a host text,
 * read back as a PlayerChoice and turned into a host by hostForPlayer. The host text ties the two
 * halves together: it has to pass the check when it is read and again when it is used.
 */
#include "platform/foundation/PropertyList.h"
#include "remote/PlayerChoice.h"
#include "remote/RemoteRequest.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using remote::checkHost;
using remote::HostProblem;
using remote::PlayerChoice;

TEST(HostCheck, AcceptsNamesAndAddressesWithAnOptionalPortAndNothingElse) {
  const struct {
    const char *text;
    HostProblem problem;
  } cases[] = {
      // Names, addresses and ports that may go into the URL.
      {"hd1.freebox.fr", HostProblem::None},
      {"mafreebox", HostProblem::None},
      {"Box-2.LAN", HostProblem::None},
      {"xn--bote-6ra.fr", HostProblem::None},
      {"192.168.1.254", HostProblem::None},
      {"192.168.1.254:8080", HostProblem::None},
      {"box:1", HostProblem::None},
      {"box:65535", HostProblem::None},
      {"[::1]", HostProblem::None},
      {"[fe80::1:2]:80", HostProblem::None},
      {"[::ffff:192.168.1.2]", HostProblem::None},
      {"[1:2:3:4:5:6:7:8]", HostProblem::None},
      {"[FE80::A]", HostProblem::None},
      {"a1.example", HostProblem::None},
      // Nothing, spaces, other parts of a URL.
      {"", HostProblem::Empty},
      {":80", HostProblem::Empty},
      {" box", HostProblem::Space},
      {"box ", HostProblem::Space},
      {"my box", HostProblem::Space},
      {"box\t", HostProblem::Space},
      {"box\n", HostProblem::Space},
      {"http://box", HostProblem::Scheme},
      {"user@box", HostProblem::UserInfo},
      {"user:pw@box:80", HostProblem::UserInfo},
      {"box/pub", HostProblem::Path},
      {"box/", HostProblem::Path},
      {"box?code=1", HostProblem::Path},
      {"box#x", HostProblem::Path},
      {"box\\x", HostProblem::Path},
      // Ports.
      {"box:", HostProblem::BadPort},
      {"box:0", HostProblem::BadPort},
      {"box:65536", HostProblem::BadPort},
      {"box:123456", HostProblem::BadPort},
      {"box:+80", HostProblem::BadPort},
      {"box:8a", HostProblem::BadPort},
      {"[::1]:", HostProblem::BadPort},
      {"[::1]:99999", HostProblem::BadPort},
      // Addresses.
      {"256.1.1.1", HostProblem::BadAddress},
      {"1.2.3", HostProblem::BadAddress},
      {"1.2.3.4.5", HostProblem::BadAddress},
      {"010.1.1.1", HostProblem::BadAddress},
      {"12345", HostProblem::BadAddress},
      {"[::1", HostProblem::BadAddress},
      {"[box]", HostProblem::BadAddress},
      {"[fe80::1%25eth0]", HostProblem::BadAddress},
      {"[1::2::3]", HostProblem::BadAddress},
      {"[12345::]", HostProblem::BadAddress},
      {"[1:2:3:4:5:6:7:8:9]", HostProblem::BadAddress},
      {"[::256.1.1.1]", HostProblem::BadAddress},
      {"[::g]", HostProblem::BadAddress},
      {"[v1.x]", HostProblem::BadAddress},
      {"[]", HostProblem::BadAddress},
      {"[::1]x", HostProblem::BadAddress},
      {"::1", HostProblem::UnbracketedIPv6},
      {"fe80::1:2", HostProblem::UnbracketedIPv6},
      // Names.
      {"box:80:80", HostProblem::BadName},
      {"-box", HostProblem::BadName},
      {"box-.fr", HostProblem::BadName},
      {"box..fr", HostProblem::BadName},
      {".box", HostProblem::BadName},
      {"box.", HostProblem::BadName},
      {"bo_x", HostProblem::BadName},
      {"box%2F", HostProblem::BadName},
      {"box&key=power", HostProblem::BadName},
      {"boîte.fr", HostProblem::BadName},
  };
  // The texts are UTF-8: read as Latin-1, the "î" of "boîte.fr" would become two characters and
  // the row would test another name.
  for (const auto &c : cases)
    EXPECT_EQ(checkHost(QString::fromUtf8(c.text)), c.problem) << c.text;
}

TEST(HostCheck, TooLongNamesAndLabelsAreRefused) {
  // The limit of 63 is per label: the whole name has 66 characters here and passes, and one letter
  // more in the label is refused.
  EXPECT_EQ(checkHost(QString(63, QLatin1Char('a')) + QStringLiteral(".fr")), HostProblem::None);
  EXPECT_EQ(checkHost(QString(64, QLatin1Char('a')) + QStringLiteral(".fr")), HostProblem::BadName);
  QString name;
  // Fifty-one times five characters and the final "fr" make 257. Every label is short, so the
  // refusal can come from the total length alone.
  for (int i = 0; i < 51; ++i)
    name += QStringLiteral("abcd.");
  EXPECT_EQ(checkHost(name + QStringLiteral("fr")), HostProblem::BadName) << name.size() + 2;
}

// Whatever passes the check can only be the host (and port) of the URL: the request's path and
// query stay the app's own.
TEST(HostCheck, AnAcceptedHostIsTheWholeAuthorityOfTheUrl) {
  for (const char *text : {"hd1.freebox.fr", "192.168.1.254:8080", "[fe80::1:2]:80", "box"}) {
    const QString host = QString::fromLatin1(text);
    ASSERT_EQ(checkHost(host), HostProblem::None) << text;
    const QUrl url(remote::remoteControlUrl(host, QStringLiteral("1234"), QStringLiteral("ok")));
    EXPECT_EQ(url.authority(), host) << text;
    EXPECT_EQ(url.path(), QStringLiteral("/pub/remote_control")) << text;
    EXPECT_EQ(url.query(), QStringLiteral("code=1234&key=ok")) << text;
  }
}

TEST(HostCheck, EveryProblemHasAReason) {
  // The list is written out by hand: a new HostProblem is covered once it is added here.
  for (HostProblem p :
       {HostProblem::Empty, HostProblem::Space, HostProblem::Scheme, HostProblem::UserInfo, HostProblem::Path,
        HostProblem::BadPort, HostProblem::BadAddress, HostProblem::UnbracketedIPv6, HostProblem::BadName}) {
    EXPECT_STRNE(remote::hostProblemText(p), "") << int(p);
    EXPECT_FALSE(remote::localizedHostProblem(p).isEmpty()) << int(p);
  }
  // EXPECT_STREQ tells a null pointer from an empty text, so None must give a real empty string.
  EXPECT_STREQ(remote::hostProblemText(HostProblem::None), "");
}

TEST(PlayerChoice, TheStoredValueNamesAPlayerOrACheckedHost) {
  using Kind = PlayerChoice::Kind;
  // The type counts as much as the value: the integer 2 is Player2, but the text "2", the real 2.0
  // and the boolean true are no choice at all. A text can name a host and nothing else.
  const struct {
    const char *name;
    QVariant value;
    std::optional<PlayerChoice> choice;
  } cases[] = {
      {"1", QVariant(qint64(1)), PlayerChoice{Kind::Player1, {}}},
      {"2", QVariant(qint64(2)), PlayerChoice{Kind::Player2, {}}},
      {"a host", QVariant(QStringLiteral("box.lan:8080")), PlayerChoice{Kind::Host, QStringLiteral("box.lan:8080")}},
      {"3", QVariant(qint64(3)), std::nullopt},
      {"0", QVariant(qint64(0)), std::nullopt},
      {"text 2", QVariant(QStringLiteral("2")), std::nullopt},
      {"a host that fails the check", QVariant(QStringLiteral("evil/x?key=power#")), std::nullopt},
      {"an empty text", QVariant(QString()), std::nullopt},
      {"a boolean", QVariant(true), std::nullopt},
      {"a real", QVariant(2.0), std::nullopt},
      {"nothing", QVariant(), std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(remote::playerChoiceFromValue(c.value), c.choice) << c.name;
}

TEST(PlayerChoice, OptionsWithoutTheKeyMeanPlayer1AndAStoredChoiceReadsBack) {
  platform::MutableDictionary options;
  options.setString(QStringLiteral("freeboxcode"), QStringLiteral("1234"));
  // Options without the key and no options at all both give the default-made PlayerChoice.
  EXPECT_EQ(remote::playerChoiceFromOptions(&options), PlayerChoice{});
  EXPECT_EQ(remote::playerChoiceFromOptions(nullptr), PlayerChoice{});
  // The same options take the three choices in turn, so each store has to replace the one before
  // it. Player1 comes last to show that no host is left over from the previous step.
  for (const PlayerChoice &choice : {PlayerChoice{PlayerChoice::Kind::Player2, {}},
                                     PlayerChoice{PlayerChoice::Kind::Host, QStringLiteral("[::1]:8080")},
                                     PlayerChoice{PlayerChoice::Kind::Player1, {}}}) {
    remote::storePlayerChoice(options, choice);
    // Going through the XML form shows that the stored type survives too: an integer that came
    // back as text would not be read as a player.
    const auto reread = platform::MutableDictionary::fromData(options.xmlData());
    ASSERT_TRUE(reread);
    EXPECT_EQ(remote::playerChoiceFromOptions(reread.get()), choice) << choice.host.toStdString();
    EXPECT_EQ(reread->stringForKey(QStringLiteral("freeboxcode")), QStringLiteral("1234"));
  }
}

TEST(PlayerChoice, TheHostForEachChoice) {
  using Kind = PlayerChoice::Kind;
  const QString one = QStringLiteral("hd1.freebox.fr"), two = QStringLiteral("hd2.freebox.fr");
  EXPECT_EQ(remote::hostForPlayer({Kind::Player1, {}}, one, two), one);
  EXPECT_EQ(remote::hostForPlayer({Kind::Player2, {}}, one, two), two);
  EXPECT_EQ(remote::hostForPlayer({Kind::Host, QStringLiteral("box:81")}, one, two), QStringLiteral("box:81"));
  // A choice made up past the check never reaches the URL.
  EXPECT_EQ(remote::hostForPlayer({Kind::Host, QStringLiteral("box/x?")}, one, two), one);
}

} // namespace
