// The code masked out of logged text in every form a box could echo it, alone and mixed.

#include "remote/CodeMask.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

using remote::maskedForLog;

// Googletest takes the returned string as the test's suffix, so each name in a table has to be
// unique there and made of letters, digits or underscores. Both tables below share this lambda,
// which works for whatever parameter type has a `name`.
constexpr auto byName = [](const auto &info) { return std::string(info.param.name); };

// Delimiters, a space, Latin-1 and a character outside it.
const QString kOdd = QString::fromUtf8("pa ss&é/€");

// Filled by position, so a new field belongs at the end or each row of the table must change with
// it.
struct FormCase {
  const char *name;
  QString code;
  QByteArray text;
  QString logged;
  // Handed on as the third argument of maskedForLog. The rows that leave it at -1 expect the whole
  // text back, masked and escaped; the last two rows set a length.
  qsizetype keep = -1;
};

class MaskForm : public testing::TestWithParam<FormCase> {};

TEST_P(MaskForm, HidesTheCode) {
  const FormCase &c = GetParam();
  EXPECT_EQ(maskedForLog(c.text, c.code, c.keep), c.logged);
}

// The expected strings carry eight asterisks whatever the code's length, so the log does not tell
// how long the code is. "%38642" is masked because %38 reads as 8 and 642 follows it. With keep
// 12, "xxxx&#49;&#50;&#5" ends in the middle of an echo, and the begun echo is still masked whole:
// 4 + 8 = 12 characters. With keep 4, "ab1cd" first becomes "ab********cd" and is cut afterwards,
// which leaves "ab**".
INSTANTIATE_TEST_SUITE_P(
    Forms, MaskForm,
    testing::Values(
        FormCase{"RawUtf8", kOdd, "code=" + kOdd.toUtf8() + "&key=ok", "code=********&key=ok"},
        FormCase{"Latin1Bytes", QString::fromUtf8("1é2"),
                 "at 1\xe9"
                 "2.",
                 "at ********."},
        FormCase{"Windows1252Bytes", QString::fromUtf8("1€"), "<1\x80>", "<********>"},
        FormCase{"PercentUpperCase", kOdd, "c=pa%20ss%26%C3%A9%2F%E2%82%AC;", "c=********;"},
        FormCase{"PercentLowerCase", kOdd, "c=pa%20ss%26%c3%a9%2f%e2%82%ac;", "c=********;"},
        FormCase{"PercentOfEveryByte", QStringLiteral("Ab1"), "[%41%62%31]", "[********]"},
        FormCase{"PercentOfLatin1", QString::fromUtf8("é1"), "[%E91]", "[********]"},
        FormCase{"FormEncodedSpace", kOdd, "c=pa+ss%26%C3%A9%2F%E2%82%AC;", "c=********;"},
        FormCase{"HtmlDecimal", QStringLiteral("ab1"), "<&#97;&#98;&#49;>", "<********>"},
        FormCase{"HtmlDecimalLeadingZeros", QStringLiteral("ab"), "<&#0097;&#00098;>", "<********>"},
        FormCase{"HtmlDecimalNoSemicolon", QStringLiteral("ab"), "<&#97&#98>", "<********>"},
        FormCase{"HtmlHex", QStringLiteral("ab"), "<&#x61;&#X62;>", "<********>"},
        FormCase{"HtmlHexUpperDigits", QString::fromUtf8("é€"), "<&#xE9;&#x20AC;>", "<********>"},
        FormCase{"HtmlNamed", kOdd, "<pa ss&amp;&eacute;&sol;&euro;>", "<********>"},
        FormCase{"HtmlNamedWithoutSemicolon", QString::fromUtf8("1é"), "<1&eacute>", "<********>"},
        FormCase{"HtmlCharacterReferenceOfWindows1252", QString::fromUtf8("1€"), "<1&#128;>", "<********>"},
        FormCase{"JsonUnicodeEscape", QString::fromUtf8("1é"), R"({"c":"\u0031\u00e9"})", R"({"c":"********"})"},
        FormCase{"JsonUnicodeEscapeUpperHex", QString::fromUtf8("é"), R"("\u00E9")", R"("********")"},
        FormCase{"JsonSurrogatePair", QString::fromUtf8("1😀"), R"("1\ud83d\ude00")", R"("********")"},
        FormCase{"JsonSlash", QStringLiteral("a/b"), R"("a\/b")", R"("********")"},
        FormCase{"JsonShortEscapes", QStringLiteral("a\"\\b"), R"("a\"\\b")", R"("********")"},
        FormCase{"JavaScriptHexEscape", QString::fromUtf8("é1"), R"('\xe91')", R"('********')"},
        FormCase{"UpperCaseOfTheCode", QStringLiteral("abc"), "ABC", "********"},
        FormCase{"MixWithinOneEcho", kOdd, "p%61+s&#115;&amp;\\u00e9\\/%E2%82%AC", "********"},
        FormCase{"DoublePercent", kOdd, "pa%2520ss%2526%25C3%25A9%252F%25E2%2582%25AC", "********"},
        FormCase{"TriplePercent", QStringLiteral("a b"), "a%252520b", "********"},
        FormCase{"PercentOfAnHtmlReference", QStringLiteral("ab"), "%26%2397%3B%26%23x62%3B", "********"},
        FormCase{"HtmlOfAPercentEncoding", QString::fromUtf8("é"), "&#37;C3&#37;A9", "********"},
        FormCase{"JsonOfAnHtmlReference", QStringLiteral("ab"), R"(\u0026#97;\u0026#98;)", "********"},
        FormCase{"Utf8ReadAsLatin1AndEncodedAgain", QString::fromUtf8("é1"),
                 "\xc3\x83\xc2\xa9"
                 "1",
                 "********"},
        FormCase{"Utf16WithoutNulBytes", QString::fromUtf8("中文"), "\x2d\x4e\x87\x65", "********"},
        FormCase{"EveryOccurrence", QStringLiteral("8642"), "8642 and %38642", "******** and ********"},
        FormCase{"AbsentCode", QStringLiteral("8642"), "Connection refused (127.0.0.1:1)",
                 "Connection refused (127.0.0.1:1)"},
        FormCase{"EmptyCodeMasksNothing", QString(), "code=&key=ok&#49;", "code=&key=ok&#49;"},
        FormCase{"OutputIsEscaped", QStringLiteral("1"), "a\r\n\\\xe9", "a\\x0d\\x0a\\\\\\xe9"},
        FormCase{"EchoCutByTheEndOfTheText", QStringLiteral("123456"), "xxxx&#49;&#50;&#5", "xxxx********", 12},
        FormCase{"KeptPartIsCutAfterMasking", QStringLiteral("1"), "ab1cd", "ab**", 4}),
    byName);

struct ShowableCase {
  const char *name;
  QByteArray body;
  bool showable;
};

class Showable : public testing::TestWithParam<ShowableCase> {};

TEST_P(Showable, OnlyTextIsShown) { EXPECT_EQ(remote::isShowableText(GetParam().body), GetParam().showable); }

// The UTF-16 body is given with its length, 6, because a QByteArray made from a bare literal ends
// at the first NUL and would hold nothing but the "1". The last two rows mark out the limit from
// both sides: seven control bytes out of nine are refused, one escape byte in a line of words is
// accepted.
INSTANTIATE_TEST_SUITE_P(Bodies, Showable,
                         testing::Values(ShowableCase{"Html", "<p>busy</p>\r\n", true},
                                         ShowableCase{"Latin1", "caf\xe9", true},
                                         ShowableCase{"Utf16WithNulBytes", QByteArray("1\0002\0003\0", 6), false},
                                         ShowableCase{"Gzip", "\x1f\x8b\x08\x00rest", false},
                                         ShowableCase{"MostlyControlBytes",
                                                      "\x01\x02\x03\x04\x05\x06\x07"
                                                      "ab",
                                                      false},
                                         ShowableCase{"AFewControlBytes", "line one\x1b[0m and more text here", true}),
                         byName);

// ---------------------------------------------------------------------------------------------
// Random echoes: every character of the code in a form of its own, the whole echo wrapped in up
// to two more layers, among other text. A decoder of this test's own finds the code in the echo,
// and finds it nowhere in what is logged.

// The characters the codes are made of: digits, letters, delimiters, Latin-1 letters at 0xc0 and
// above (so that raw Latin-1 bytes never read as UTF-8) and characters beyond Latin-1.
const QList<char32_t> kAlphabet = {'0',  '1', '7', '9', 'a',  'Z',  'q',  ' ',  '&',    '%',    '+',    '/',
                                   '\\', '#', '=', '"', 0xe9, 0xe0, 0xe7, 0xfc, 0x20ac, 0x4e2d, 0x1f600};

// Read by encodeChar to write a named reference and by decodeOnce to undo it, so a name added here
// is known to both at once.
const QList<QPair<QByteArray, char32_t>> kNames = {{"eacute", 0xe9}, {"agrave", 0xe0}, {"ccedil", 0xe7}, {"uuml", 0xfc},
                                                   {"euro", 0x20ac}, {"amp", '&'},     {"percnt", '%'},  {"plus", '+'},
                                                   {"sol", '/'},     {"bsol", '\\'},   {"num", '#'},     {"quot", '"'},
                                                   {"equals", '='}};

QByteArray utf8(char32_t c) { return QString::fromUcs4(&c, 1).toUtf8(); }

// The width is a minimum: hex(9, 2, false) gives "09", while a width of 1 leaves the number at its
// natural length, as in "e9".
QByteArray hex(uint value, int width, bool upper) {
  QByteArray digits = QByteArray::number(value, 16).rightJustified(width, '0');
  return upper ? digits.toUpper() : digits;
}

// One form of one character, chosen by `rng`. Raw '%', '&', '\' and '+' are left out: they
// would make this test's decoder guess.
QByteArray encodeChar(char32_t c, std::mt19937 &rng) {
  std::vector<QByteArray> forms;
  const bool upper = rng() % 2;
  // The cast keeps just the low byte, so a character such as 0x125 would be taken for '%' (0x25).
  // The test for c > 0x7f lets such characters through in their raw form.
  if (!QByteArray("%&\\+").contains(char(c)) || c > 0x7f)
    forms.push_back(utf8(c));
  // The character as one raw Latin-1 byte, so é goes in as 0xe9. What follows it in an echo starts
  // with ASCII or a lead byte, not a continuation byte, so the decoder cannot join them into a
  // UTF-8 character.
  if (c >= 0xc0 && c <= 0xff)
    forms.push_back(QByteArray(1, char(c)));
  // Percent-encodes the UTF-8 bytes, not the code point: é becomes %C3%A9 or %c3%a9.
  QByteArray percent;
  for (const char b : utf8(c))
    percent += '%' + hex(uchar(b), 2, upper);
  forms.push_back(percent);
  if (c == ' ')
    forms.push_back("+");
  // Up to two leading zeros, so 'a' may come out as &#97;, &#097; or &#0097;. The semicolon is
  // needed here, as decodeOnce looks for it to find where the number ends.
  forms.push_back("&#" + QByteArray(int(rng() % 3), '0') + QByteArray::number(uint(c)) + ";");
  forms.push_back(QByteArray(upper ? "&#X" : "&#x") + hex(uint(c), 1, rng() % 2) + ";");
  for (const auto &[name, value] : kNames)
    if (value == c)
      forms.push_back('&' + name + ';');
  if (c < 0x10000) {
    forms.push_back("\\u" + hex(uint(c), 4, upper));
  } else {
    const uint v = uint(c) - 0x10000;
    forms.push_back("\\u" + hex(0xd800 + (v >> 10), 4, upper) + "\\u" + hex(0xdc00 + (v & 0x3ff), 4, upper));
  }
  if (c == '/')
    forms.push_back("\\/");
  if (c == '\\' || c == '"')
    forms.push_back(QByteArray("\\") + char(c));
  return forms[rng() % forms.size()];
}

// One more whole layer over a text.
QByteArray wrap(const QByteArray &text, int kind) {
  QByteArray out;
  for (const char b : text) {
    if (kind == 0)
      out += '%' + hex(uchar(b), 2, true);
    else if (kind == 1 && b == '&')
      out += "&amp;";
    else if (kind == 2 && (b == '\\' || b == '/'))
      out += b == '/' ? QByteArray("\\/") : QByteArray("\\\\");
    else
      out += b;
  }
  return out;
}

// This test's decoder: one pass over the text, reading every escape it knows wherever it starts,
// then bytes as UTF-8 where they are, Latin-1 otherwise.
QString decodeOnce(const QByteArray &text) {
  // A code point is stored with the bit 0x100000 set. Without the mark, é read from &#233; would
  // be the same number as the raw byte 0xe9, and the second half of this function could join it
  // with its neighbours as UTF-8.
  std::vector<uint> units; // below 0x100 a byte, else a code point
  // Gives the value of n hex digits, or -1 when the text ends too soon or they are not digits. The
  // sign test is there because toInt accepts a sign: "%+1" would otherwise be read as an escape of
  // value 1.
  auto hexAt = [&](qsizetype at, int n) -> int {
    if (at + n > text.size())
      return -1;
    bool ok = false;
    const int v = text.mid(at, n).toInt(&ok, 16);
    return ok && !text.mid(at, n).contains('+') && !text.mid(at, n).contains('-') ? v : -1;
  };
  for (qsizetype i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '%' && hexAt(i + 1, 2) >= 0) {
      units.push_back(uint(hexAt(i + 1, 2)));
      i += 3;
    } else if (c == '+') {
      units.push_back(' ');
      ++i;
    } else if (c == '&' && text.mid(i + 1, 1) == "#") {
      const bool isHex = text.mid(i + 2, 1).toLower() == "x";
      // For "&#x62;" the semicolon is at i + 5, and 5 - 3 leaves the two digits "62"; for "&#49;"
      // it is at i + 4, and 4 - 2 leaves "49". With no semicolon or no number, `ok` stays false
      // and the & counts as a plain byte, so reading goes on right after it.
      const qsizetype end = text.indexOf(';', i);
      bool ok = false;
      const uint v =
          end < 0 ? 0 : text.mid(i + (isHex ? 3 : 2), end - i - (isHex ? 3 : 2)).toUInt(&ok, isHex ? 16 : 10);
      units.push_back(ok ? 0x100000 | v : uint(uchar(c)));
      i = ok ? end + 1 : i + 1;
    } else if (c == '&') {
      bool found = false;
      for (const auto &[name, value] : kNames) {
        if (text.mid(i + 1, name.size() + 1) == name + ';') {
          units.push_back(0x100000 | value);
          // Steps over the & and the semicolon as well as the name, hence the 2.
          i += name.size() + 2;
          found = true;
          break;
        }
      }
      // An & that begins no known name is kept as a byte, and moving on by one keeps the loop from
      // standing still.
      if (!found)
        units.push_back(uchar(text[i++]));
    } else if (c == '\\' && text.mid(i + 1, 1) == "u" && hexAt(i + 2, 4) >= 0) {
      uint v = uint(hexAt(i + 2, 4));
      i += 6;
      if (v >= 0xd800 && v < 0xdc00 && text.mid(i, 2) == "\\u" && hexAt(i + 2, 4) >= 0xdc00) {
        v = 0x10000 + ((v - 0xd800) << 10) + (uint(hexAt(i + 2, 4)) - 0xdc00);
        i += 6;
      }
      units.push_back(0x100000 | v);
    } else if (c == '\\' && i + 1 < text.size()) {
      units.push_back(uchar(text[i + 1]));
      i += 2;
    } else {
      units.push_back(uchar(c));
      ++i;
    }
  }
  // Runs of bytes as UTF-8 where they are valid, Latin-1 otherwise; code points as they are.
  QString out;
  for (size_t i = 0; i < units.size();) {
    if (units[i] & 0x100000) {
      const char32_t point = units[i++] & 0xfffff;
      out += QString::fromUcs4(&point, 1);
      continue;
    }
    // Gathers neighbouring bytes no matter how each was written, so %C3 followed by a raw 0xa9
    // still makes one é.
    QByteArray run;
    while (i < units.size() && !(units[i] & 0x100000))
      run += char(units[i++]);
    for (qsizetype k = 0; k < run.size();) {
      // The longest valid UTF-8 character here, else one Latin-1 byte.
      bool done = false;
      // Requiring one code point stops a longer piece from swallowing two characters. In the run
      // c3 a9 31, four bytes do not fit, three give "é1" and are rejected, and two give é. ASCII
      // has no form of two or more bytes and is taken by the fallback below.
      for (int n = 4; n >= 2 && !done; --n) {
        if (k + n > run.size())
          continue;
        const QString piece = QString::fromUtf8(run.mid(k, n));
        if (piece.size() >= 1 && !piece.contains(QChar::ReplacementCharacter) && piece.toUcs4().size() == 1) {
          out += piece;
          k += n;
          done = true;
        }
      }
      if (!done)
        out += QChar(uchar(run[k++]));
    }
  }
  return out;
}

// Undoes one layer of `wrap`.
QByteArray unwrap(const QByteArray &text, int kind) {
  // A single pass that does not look again at what it wrote: kind 0 turns "%2541" into "%41" and
  // stops there, so exactly one layer comes off.
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (kind == 0 && text[i] == '%' && i + 2 < text.size()) {
      out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
      i += 2;
    } else if (kind == 1 && text.mid(i, 5) == "&amp;") {
      out += '&';
      i += 4;
    } else if (kind == 2 && text[i] == '\\' && i + 1 < text.size()) {
      // Takes the character after the backslash as it is and skips it, so the second of two
      // backslashes does not start an escape of its own.
      out += text[++i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// What the text can be read as, knowing the layers an echo was wrapped in (innermost first): the
// text itself, then with each layer taken off in turn, each of these also through the decoder.
QStringList readings(QByteArray text, const std::vector<int> &layers) {
  // Adds three readings for the text as given and three more after each layer removed, nine for
  // two layers. The last entry is the decoder's reading of the bare echo, and the test below
  // relies on that position.
  QStringList all;
  for (qsizetype peeled = 0;; ++peeled) {
    all << QString::fromLatin1(text) << QString::fromUtf8(text) << decodeOnce(text);
    if (peeled == qsizetype(layers.size()))
      return all;
    // The outermost layer was put on last, so the list is walked from its end: with layers {1, 0},
    // kind 0 comes off first and kind 1 second.
    text = unwrap(text, layers[layers.size() - 1 - size_t(peeled)]);
  }
}

// Undoes the log's escaping.
QByteArray unescapeLog(const QString &logged) {
  // Needed before looking for the code, because the escaping itself writes hex digits: a raw 0xe9
  // is logged as \xe9, in which the code "9" would seem to show.
  QByteArray out;
  const QByteArray ascii = logged.toLatin1();
  for (qsizetype i = 0; i < ascii.size(); ++i) {
    if (ascii[i] == '\\' && ascii.mid(i + 1, 1) == "\\") {
      out += '\\';
      // Both backslashes are consumed together. A logged \\x41 is therefore a backslash followed
      // by the plain text "x41", not an escape.
      ++i;
    } else if (ascii[i] == '\\' && ascii.mid(i + 1, 1) == "x") {
      out += char(ascii.mid(i + 2, 2).toInt(nullptr, 16));
      i += 3;
    } else {
      out += ascii[i];
    }
  }
  return out;
}

TEST(MaskRandomMixes, NoDecodingOfTheLogShowsTheCode) {
  // The fixed seed makes the run repeat the same rounds, so a failing round can be found again by
  // its number.
  std::mt19937 rng(20261222);
  // Without %, &, + and the backslash, filler cannot start an escape of its own. It does share
  // characters such as 1, / and # with the alphabet, so a short code can turn up in the filler too
  // and has to be masked there as well.
  const QByteArray junk = "abcxyz019 <>/=?:;.,!\"'()[]{}_-~#*";
  for (int round = 0; round < 1500; ++round) {
    QString code;
    // Counts characters, one to eight. The QString may be longer, since 0x1f600 takes two UTF-16
    // units.
    const int length = 1 + int(rng() % 8);
    for (int i = 0; i < length; ++i) {
      const char32_t c = kAlphabet[qsizetype(rng() % kAlphabet.size())];
      code += QString::fromUcs4(&c, 1);
    }
    QByteArray echo;
    for (const char32_t c : code.toUcs4())
      echo += encodeChar(c, rng);
    // None, one or two layers. Wrapping in list order puts the innermost first, the order
    // `readings` expects.
    std::vector<int> layers(rng() % 3);
    for (int &kind : layers) {
      kind = int(rng() % 3);
      echo = wrap(echo, kind);
    }
    auto filler = [&] {
      QByteArray out;
      for (int i = int(rng() % 12); i > 0; --i)
        out += junk[qsizetype(rng() % junk.size())];
      return out;
    };
    // The same echo goes in twice, so masking just the first one fails the round. The filler stays
    // unwrapped, as the text around an echo would be.
    const QByteArray text = filler() + echo + filler() + echo + filler();
    SCOPED_TRACE(testing::Message() << "round " << round << ", code \"" << code.toStdString() << "\", text \""
                                    << text.toStdString() << "\"");

    // The echo is one: this test's decoder reads the code out of it.
    ASSERT_EQ(readings(echo, layers).last(), code) << "the test's own encoding is wrong";

    const QString logged = maskedForLog(text, code);
    // The log is read in the same ways that recover the code from the echo, and at each stage of
    // peeling, so a partly masked layer is noticed as well.
    for (const QString &decoded : readings(unescapeLog(logged), layers))
      ASSERT_FALSE(decoded.contains(code)) << "logged: " << logged.toStdString();
  }
}

} // namespace
