/*
 * Checks that MutableDictionary reads XML and binary property lists into Qt values, keeps the keys
 * in order, writes the XML form, and refuses input that is no dictionary or exceeds its bounds.
 * Input comes from XML put together here, from a Python tool that writes fixtures into a temporary
 * directory, and from files kept in the source tree. A refusal is a null pointer, so tests assert
 * the pointer before they use it. Several tests read the output of xmlData() back with fromData(),
 * to show that a change survives a save.
 */
#include "platform/foundation/PropertyList.h"
#include "tests/core/TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using platform::MutableDictionary;
using testing_support::contents;
using testing_support::plistTool;

namespace {

// A file that plistlib writes, as bytes.
QByteArray fromPython(const QStringList &arguments) {
  // The tool wants its output path right after the command, so {"write-deep", "xml", "512"} is
  // passed as write-deep, path, xml, 512. The list must hold at least the command. EXPECT is used
  // because ASSERT cannot return from a function that has a result.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("fixture"));
  EXPECT_TRUE(plistTool(QStringList{arguments.first(), path} + arguments.mid(1)));
  return contents(path);
}

// The body goes in unescaped, so a case can supply markup that is wrong on purpose or a root that
// is no dictionary.
QByteArray xmlPlist(const QByteArray &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

class EveryType : public testing::TestWithParam<const char *> {};

// Runs once for each file form with the same expectations, so XML and binary must give equal keys,
// types and values.
TEST_P(EveryType, IsReadAsQtValues) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("extras"));
  ASSERT_TRUE(plistTool({QStringLiteral("write-extras"), path, QString::fromLatin1(GetParam())}));
  const auto dict = MutableDictionary::dictionaryWithContentsOfFile(path);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->keys().first(), QStringLiteral("freeboxcode"));
  EXPECT_EQ(dict->keys().size(), 20);
  EXPECT_FALSE(dict->contains(QStringLiteral("version")));
  EXPECT_EQ(dict->stringForKey(QStringLiteral("aString")), QString::fromUtf8("é ü <&> \"quoted\""));
  // The getters do not convert: an integer asked for as text gives nullopt, and so does the text
  // asked for as an integer below.
  EXPECT_EQ(dict->stringForKey(QStringLiteral("anInteger")), std::nullopt) << "an integer is no text";
  EXPECT_EQ(dict->integerForKey(QStringLiteral("anInteger")), 42);
  EXPECT_EQ(dict->integerForKey(QStringLiteral("negative")), -7);
  EXPECT_EQ(dict->integerForKey(QStringLiteral("int64Min")), INT64_MIN);
  EXPECT_EQ(dict->integerForKey(QStringLiteral("aString")), std::nullopt);
  EXPECT_EQ(dict->objectForKey(QStringLiteral("aReal")), QVariant(0.1));
  EXPECT_EQ(dict->objectForKey(QStringLiteral("yes")), QVariant(true));
  // The length is given because the data starts with a NUL, where a plain C string would end and
  // leave an empty array.
  EXPECT_EQ(dict->objectForKey(QStringLiteral("someData")), QVariant(QByteArray("\x00\x01\xfe\xff", 4)));
  EXPECT_EQ(dict->objectForKey(QStringLiteral("aDate")).toDateTime(),
            QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc()));
  EXPECT_EQ(dict->objectForKey(QStringLiteral("anArray")).toList().size(), 3);
  EXPECT_EQ(dict->objectForKey(QStringLiteral("aDict")).toMap().value(QStringLiteral("nested")).toMap().size(), 1);
  EXPECT_FALSE(dict->objectForKey(QStringLiteral("missing")).isValid());
}

INSTANTIATE_TEST_SUITE_P(BothForms, EveryType, testing::Values("xml", "binary"));

TEST(PropertyList, WritesTheXmlFormWithKeysInTheirOrder) {
  MutableDictionary dict;
  dict.setString(QStringLiteral("freeboxcode"), QStringLiteral("12<&>"));
  dict.setInteger(QStringLiteral("version"), 100);
  // Compares every byte, so the header, the tabs, the order of the entries and the escaping of <,
  // & and > are all fixed by this test.
  EXPECT_EQ(dict.xmlData(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                       "<plist version=\"1.0\">\n"
                                       "<dict>\n"
                                       "\t<key>freeboxcode</key>\n"
                                       "\t<string>12&lt;&amp;&gt;</string>\n"
                                       "\t<key>version</key>\n"
                                       "\t<integer>100</integer>\n"
                                       "</dict>\n"
                                       "</plist>\n"));
}

TEST(PropertyList, AChangedKeyKeepsItsPlaceAndANewOneGoesLast) {
  // The keys z, freeboxcode, a are not in ascending order, so a reader or writer that sorted them
  // would fail here.
  const auto dict = MutableDictionary::fromData(xmlPlist(
      "<dict><key>z</key><true/><key>freeboxcode</key><string>1</string><key>a</key><integer>-3</integer></dict>"));
  ASSERT_NE(dict, nullptr);
  dict->setString(QStringLiteral("freeboxcode"), QStringLiteral("2"));
  dict->setInteger(QStringLiteral("new"), 7);
  EXPECT_EQ(dict->keys(), QStringList({QStringLiteral("z"), QStringLiteral("freeboxcode"), QStringLiteral("a"),
                                       QStringLiteral("new")}));
  EXPECT_EQ(dict->stringForKey(QStringLiteral("freeboxcode")), QStringLiteral("2"));
  // Reads the written form back, since the order has to hold in the file and not just in memory.
  const auto reread = MutableDictionary::fromData(dict->xmlData());
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->integerForKey(QStringLiteral("a")), -3);
  EXPECT_EQ(reread->keys(), dict->keys());
}

struct DataCase {
  const char *name;
  // Builds the bytes only when the case runs, so the large inputs are not all in memory at once
  // and a failure of the Python tool is reported under its own case.
  std::function<QByteArray()> make;
  bool readable;
};

std::vector<DataCase> dataCases() {
  const QByteArray valid = xmlPlist("<dict><key>freeboxcode</key><string>1234</string></dict>");
  // The functions returned below run after this one has returned, so they capture these locals by
  // value.
  const QString deep = QStringLiteral("write-deep"), shared = QStringLiteral("write-shared");
  const auto levels = [](int n) { return QString::number(n); };
  return {
      {"a small dictionary", [valid] { return valid; }, true},
      {"nothing", [] { return QByteArray(); }, false},
      {"not a property list", [] { return QByteArray("freeboxcode=1234\n"); }, false},
      {"cut short", [valid] { return valid.left(valid.size() - 20); }, false},
      {"an array at the root", [] { return xmlPlist("<array><string>1234</string></array>"); }, false},
      {"a string at the root", [] { return xmlPlist("<string>1234</string>"); }, false},
      {"a binary header and nothing else", [] { return QByteArray("bplist00").append(40, '\0'); }, false},
      {"binary, cut short",
       [] {
         // A binary property list ends in a 32-byte trailer that tells where its objects are;
         // without the last 12 bytes it cannot be located.
         return fromPython({QStringLiteral("write-extras"), QStringLiteral("binary")}).chopped(12);
       },
       false},
      {"over the size bound",
       [] {
         // The padding alone is as long as the bound, so the tags around it take the file over.
         return xmlPlist("<dict><key>pad</key><string>" + QByteArray(MutableDictionary::maxDataSize, 'x') +
                         "</string></dict>");
       },
       false},
      {"as deep as the bound, xml",
       [=] {
         // 512 levels are the deepest accepted and 513 the first refused, in XML and in binary
         // alike. The two cases on each side of the limit catch a count that is off by one.
         return fromPython({deep, QStringLiteral("xml"), levels(512)});
       },
       true},
      {"deeper than the bound, xml",
       [=] {
         return fromPython({deep, QStringLiteral("xml"), levels(513)});
       },
       false},
      {"as deep as the bound, binary",
       [=] {
         return fromPython({deep, QStringLiteral("binary"), levels(512)});
       },
       true},
      {"deeper than the bound, binary",
       [=] {
         return fromPython({deep, QStringLiteral("binary"), levels(513)});
       },
       false},
      {"very deep, xml",
       [] {
         // plistlib would indent it to gigabytes.
         const int n = 60000;
         // Without indentation, 60000 levels take 15 bytes each, 900000 bytes in all. The reader
         // has to refuse this without running out of stack.
         return xmlPlist("<dict><key>deep</key>" + QByteArray("<array>").repeated(n) +
                         QByteArray("</array>").repeated(n) + "</dict>");
       },
       false},
      {"very deep, binary",
       [=] {
         return fromPython({deep, QStringLiteral("binary"), levels(100000)});
       },
       false},
      {"a few shared references",
       [=] {
         return fromPython({shared, levels(10)});
       },
       true},
      {"shared references that expand to a billion values",
       [=] {
         // The references make the file far smaller than what it describes, so the refusal cannot
         // rest on the size of the data.
         return fromPython({shared, levels(30)});
       },
       false},
      {"more values than the bound",
       [] {
         QByteArray many;
         // As many elements as the bound, and the array and the root dictionary come on top, so
         // the total is just over it.
         for (int i = 0; i < MutableDictionary::maxNodes; ++i)
           many += "<true/>";
         return xmlPlist("<dict><key>many</key><array>" + many + "</array></dict>");
       },
       false},
  };
}

TEST(PropertyList, ReadsOnlyDictionariesWithinTheBounds) {
  for (const DataCase &c : dataCases()) {
    SCOPED_TRACE(c.name);
    const QByteArray data = c.make();
    const auto dict = MutableDictionary::fromData(data);
    // EXPECT rather than ASSERT, so one wrong case does not hide those after it; the trace names
    // the case.
    EXPECT_EQ(dict != nullptr, c.readable);
    if (dict)
      EXPECT_FALSE(dict->xmlData().isEmpty()) << "what is read can be written";
  }
}

} // namespace

// libplist aborts on reading a string or key with a NUL inside; such files are refused instead.
TEST(PropertyListNul, AStringOrKeyWithANulInsideIsRefused) {
  const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>";
  // The references differ in notation and in their zeros, and one follows an escaped ampersand.
  // The literal with a raw NUL is split after \0 because \034 would be read as one octal escape.
  for (const QByteArray &body : {QByteArray("<key>freeboxcode</key><string>12&#0;34</string>"),
                                 QByteArray("<key>free&#x00;boxcode</key><string>1234</string>"),
                                 QByteArray("<key>freeboxcode</key><string>&amp;&#X0000;</string>"),
                                 QByteArray("<key>freeboxcode</key><string>12\0"
                                            "34</string>",
                                            40)}) {
    EXPECT_EQ(platform::MutableDictionary::fromData(head + body + "</dict></plist>"), nullptr) << body.constData();
  }
  // The value is 0101&#0; as text: the four references are the digits 0, 1, 0, 1, and &amp;#0; is
  // an escaped ampersand followed by plain characters. A search for NUL references must not take
  // that for one.
  EXPECT_NE(platform::MutableDictionary::fromData(
                head + "<key>a</key><string>&#48;&#x31;&#0048;&#x0031;&amp;#0;</string></dict></plist>"),
            nullptr)
      << "other character references are fine, with leading zeros too";
  const QDir kept(QStringLiteral(LUMITACK_SOURCE_DIR "/fuzz/regressions/options"));
  for (const QString &name : kept.entryList(QDir::Files)) {
    QFile file(kept.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The name's prefix tells what is expected: only the files marked nul- have to be refused.
    if (name.startsWith(QStringLiteral("nul-")))
      EXPECT_EQ(platform::MutableDictionary::fromData(file.readAll()), nullptr) << name.toStdString();
  }
}

// A binary file that repeats a key: the save keeps one entry, so the next start reads the new code.
TEST(PropertyListNul, ABinaryFileThatRepeatsAKeyKeepsTheNewValueAfterASave) {
  QFile file(QStringLiteral(LUMITACK_SOURCE_DIR "/fuzz/regressions/options/repeated-key.plist"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  auto dict = platform::MutableDictionary::fromData(file.readAll());
  ASSERT_NE(dict, nullptr);
  for (const QString &key : dict->keys()) {
    // Every key is overwritten in turn, so the test need not know which one the file repeats.
    dict->setString(key, QStringLiteral("new"));
    const auto reread = platform::MutableDictionary::fromData(dict->xmlData());
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->stringForKey(key), QStringLiteral("new")) << key.toStdString();
    // Counted in the reread dictionary, because a second entry left in the saved file could bring
    // the old value back at the next start.
    EXPECT_EQ(reread->keys().count(key), 1) << key.toStdString();
  }
}
