/*
 * Pins down the texts the remote builds and logs, with no network or event loop: the request URL
 * and its percent-encoding, the form of it that is logged, the masking of the code in errors and
 * bodies, the classing of an answer and the escaping of a body. Tables of cases feed one function
 * or a pair of them at a time. The last test joins read limit, masking and cutting, since a code
 * echoed at the cut could otherwise leave a part of itself in the log.
 */
#include "remote/RemoteRequest.h"

#include <gtest/gtest.h>

namespace {

using remote::AnswerKind;

// Each case's name is its test's name.
constexpr auto byName = [](const auto &info) { return std::string(info.param.name); };

struct TextCase {
  const char *name;
  QString input;
  QString expected;
};

class PercentEncoding : public testing::TestWithParam<TextCase> {};

// The encoding works on UTF-8 bytes, not on characters, and writes upper-case hex: "é" is the
// bytes C3 A9 and becomes "%C3%A9". A space becomes "%20", not "+".
TEST_P(PercentEncoding, EncodesEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(remote::percentEncodeQueryValue(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PercentEncoding,
    testing::Values(TextCase{"Empty", QString(), QString()}, TextCase{"Key", "vol_inc", "vol_inc"},
                    TextCase{"Unreserved", "AZaz09-._~", "AZaz09-._~"},
                    TextCase{"QueryDelimiters", "&=#?+/%", "%26%3D%23%3F%2B%2F%25"},
                    TextCase{"SubDelimsToo", "!*'();:@$,[]", "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D"},
                    TextCase{"SpaceAndControls", QString::fromUtf8(" \n\r\t\x7f"), "%20%0A%0D%09%7F"},
                    TextCase{"NulByte", QString(QChar(0)), "%00"},
                    TextCase{"TwoByteUtf8", QString::fromUtf8("é"), "%C3%A9"},
                    TextCase{"ThreeByteUtf8", QString::fromUtf8("€"), "%E2%82%AC"},
                    TextCase{"FourByteUtf8", QString::fromUtf8("😀"), "%F0%9F%98%80"}),
    byName);

struct UrlCase {
  const char *name;
  QString host, code, key;
  QString url;
};

class RemoteControlUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(RemoteControlUrl, HasTheTwoPairsInOrder) {
  const UrlCase &c = GetParam();
  EXPECT_EQ(remote::remoteControlUrl(c.host, c.code, c.key), c.url);
  // The loggable form is the same URL with the code's value masked, whatever the code.
  QString masked = c.url;
  // The search text runs from "code=" to "&key=", so it finds an empty code as well:
  // "code=&key=ok" becomes "code=********&key=ok". A code of "1&key=power" is looked for in its
  // encoded form, "1%26key%3Dpower".
  masked.replace(QStringLiteral("code=") + remote::percentEncodeQueryValue(c.code) + QStringLiteral("&key="),
                 QStringLiteral("code=********&key="));
  EXPECT_EQ(remote::loggableRemoteControlUrl(c.host, c.key), masked);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RemoteControlUrl,
    testing::Values(UrlCase{"Plain", "hd1.freebox.fr", "12345678", "vol_inc",
                            "http://hd1.freebox.fr/pub/remote_control?code=12345678&key=vol_inc"},
                    UrlCase{"HostWithPort", "127.0.0.1:8123", "1234", "0",
                            "http://127.0.0.1:8123/pub/remote_control?code=1234&key=0"},
                    UrlCase{"EmptyCode", "box", "", "ok", "http://box/pub/remote_control?code=&key=ok"},
                    UrlCase{"CodeTriesToAddAPair", "box", "1&key=power", "mute",
                            "http://box/pub/remote_control?code=1%26key%3Dpower&key=mute"},
                    UrlCase{"CodeTriesToEndTheQuery", "box", "1#frag", "up",
                            "http://box/pub/remote_control?code=1%23frag&key=up"},
                    UrlCase{"NonAsciiCode", "box", QString::fromUtf8("é 1"), "up",
                            "http://box/pub/remote_control?code=%C3%A9%201&key=up"},
                    UrlCase{"KeyIsEncodedToo", "box", "1", "a&b", "http://box/pub/remote_control?code=1&key=a%26b"}),
    byName);

struct MaskCase {
  const char *name;
  QString code;
  QString text;
  QString expected;
};

class MaskRemoteCode : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskRemoteCode, HidesEveryFormOfTheCode) {
  const MaskCase &c = GetParam();
  // One table serves both functions. The expected texts are printable ASCII without backslashes,
  // which the escaping of bodies leaves as they are, so body and error must give the same result.
  EXPECT_EQ(remote::loggableError(c.text, c.code), c.expected);
  EXPECT_EQ(remote::loggableBody(c.text.toUtf8(), c.code), c.expected);
}

const QString kOddCode = QString::fromUtf8("pa ss&é");

// Lower-case hex has its own row because a text from elsewhere may spell the bytes "%c3%a9" where
// the app writes "%C3%A9". With an empty code there is nothing to look for, and the text stays as
// it was.
INSTANTIATE_TEST_SUITE_P(
    Values, MaskRemoteCode,
    testing::Values(
        MaskCase{"EncodedInAnUrl", kOddCode, "Error at http://b/pub/remote_control?code=pa%20ss%26%C3%A9&key=ok",
                 "Error at http://b/pub/remote_control?code=********&key=ok"},
        MaskCase{"DecodedInAnUrl", kOddCode, QString::fromUtf8("http://b/pub/remote_control?code=pa ss&é&key=ok"),
                 "http://b/pub/remote_control?code=********&key=ok"},
        MaskCase{"LowerCaseHex", kOddCode, "code=pa%20ss%26%c3%a9&key=ok", "code=********&key=ok"},
        MaskCase{"EveryOccurrence", "8642", "8642 and 8642", "******** and ********"},
        MaskCase{"AbsentCode", "8642", "Connection refused (127.0.0.1:1)", "Connection refused (127.0.0.1:1)"},
        MaskCase{"EmptyCodeMasksNothing", "", "code=&key=ok", "code=&key=ok"}),
    byName);

struct AnswerCase {
  const char *name;
  QByteArray body;
  bool error;
  AnswerKind kind;
};

class ClassifyAnswer : public testing::TestWithParam<AnswerCase> {};

// An error wins over whatever body came with it. Without one, the length decides and not the
// content: a single NUL byte is already NonEmpty.
TEST_P(ClassifyAnswer, ReadsOnlyTheBodyAndTheError) {
  EXPECT_EQ(remote::classifyAnswer(GetParam().body, GetParam().error), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Values, ClassifyAnswer,
                         testing::Values(AnswerCase{"Empty", QByteArray(), false, AnswerKind::Empty},
                                         AnswerCase{"Body", "busy", false, AnswerKind::NonEmpty},
                                         AnswerCase{"OneNulByte", QByteArray(1, '\0'), false, AnswerKind::NonEmpty},
                                         AnswerCase{"ErrorAlone", QByteArray(), true, AnswerKind::Error},
                                         AnswerCase{"ErrorWithBody", "partial", true, AnswerKind::Error}),
                         byName);

struct EscapeCase {
  const char *name;
  QByteArray body;
  QString logged;
};

class EscapeBody : public testing::TestWithParam<EscapeCase> {};

// Other bytes become "\x" and two lower-case hex digits, and a backslash is doubled. So a body
// holding the four characters "\x0a" is logged as "\\x0a" and differs from a real line feed, which
// is logged as "\x0a".
TEST_P(EscapeBody, KeepsPrintableAsciiOnly) { EXPECT_EQ(remote::escapeBodyForLog(GetParam().body), GetParam().logged); }

INSTANTIATE_TEST_SUITE_P(Values, EscapeBody,
                         testing::Values(EscapeCase{"Printable", " <p>OK ~</p>", " <p>OK ~</p>"},
                                         EscapeCase{"LineBreaksCannotSplitTheLine", "a\r\nLaunch request x",
                                                    "a\\x0d\\x0aLaunch request x"},
                                         EscapeCase{"NulAndDelete", QByteArray("\0\x7f", 2), "\\x00\\x7f"},
                                         EscapeCase{"Utf8BytesOneByOne", "\xc3\xa9", "\\xc3\\xa9"},
                                         EscapeCase{"BackslashCannotForgeAnEscape", "\\x0a", "\\\\x0a"}),
                         byName);

} // namespace

// An echo of the code that starts inside the kept part of a body is masked whole, even where the
// body is cut in the middle of it.
TEST(LoggableBody, MasksAnEchoAcrossTheCut) {
  const QString code = QStringLiteral("12345678");
  // Moves the code across the cut, from ending exactly at it to starting just after it. With start
  // seven below the maximum, the code's last digit falls outside.
  for (qint64 start = remote::kMaximumBodyLength - 8; start <= remote::kMaximumBodyLength; ++start) {
    const QByteArray sent = QByteArray(start, 'x') + code.toUtf8() + QByteArray(100, 'y');
    // The read limit depends on the code, which leaves room to keep enough of an echo to recognise
    // it before the text is cut to its maximum.
    const QByteArray kept = sent.left(remote::bodyReadLimit(code));
    const QString logged = remote::loggableBody(kept, code);
    EXPECT_LE(logged.size(), remote::kMaximumBodyLength);
    // Looks for the first four digits, so a cut-off start of the code is caught as well as the
    // whole.
    EXPECT_FALSE(logged.contains(QStringLiteral("1234"))) << start;
    EXPECT_TRUE(logged.endsWith(QLatin1Char('x')) || logged.contains(QLatin1Char('*'))) << start;
  }
  // Without a code there is nothing to look for past the cut.
  EXPECT_EQ(remote::bodyReadLimit(QString()), remote::kMaximumBodyLength);
}
