// Whatever a file held, what is saved is a property list a strict XML reader accepts (Python's
// plistlib, on expat): text XML cannot hold is kept as data, an entry whose name it cannot hold
// is dropped with one log line, and the code reads back the same.

#include "platform/foundation/PropertyList.h"
#include "tests/core/TestFiles.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using platform::MutableDictionary;
using testing_support::plistTool;

namespace {

// What plist_tool.py prints for a command.
QString python(const QStringList &arguments) {
  // Only standard output is returned. If Python cannot start, or fails before it prints, the
  // result is empty, and the caller's comparison fails.
  QProcess p;
  p.start(QStringLiteral("python3"),
          QStringList{QStringLiteral(LUMITACK_SOURCE_DIR "/tests/core/plist_tool.py")} + arguments);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The code comes first and is always valid, so each case can check that it survives whatever the
// other entries hold. Those go in as raw bytes, which lets invalid UTF-8 reach the reader.
QByteArray xmlFile(const QByteArray &entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "<key>freeboxcode</key><string>1234</string>\n" +
         entries + "\n</dict>\n</plist>\n";
}

struct FileCase {
  const char *name;
  QByteArray file;   // empty: the hand-written binary file of plist_tool.py
  QString saved;     // what plistlib reads in the saved file (its repr)
  QStringList lines; // logged while reading and saving
};

// gtest finds this through the type's namespace. Without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

class SavedFile : public testing::TestWithParam<FileCase> {};

// Takes one file through read, save and reread, and has two readers judge the result: plistlib,
// for what the saved file holds, and MutableDictionary itself, for the code.
TEST_P(SavedFile, IsWellFormedAndKeepsWhatItCan) {
  const FileCase &c = GetParam();
  QTemporaryDir dir;
  const QString in = dir.filePath(QStringLiteral("in.plist")), out = dir.filePath(QStringLiteral("out.plist"));
  if (c.file.isEmpty())
    ASSERT_TRUE(plistTool({QStringLiteral("write-raw-binary"), in}));
  else
    testing_support::writeFile(in, c.file);
  // In place before the read, since lines may be logged while reading as well as while saving.
  testing_support::LogCapture log;
  const auto dict = MutableDictionary::dictionaryWithContentsOfFile(in);
  ASSERT_NE(dict, nullptr);
  ASSERT_TRUE(dict->writeToFile(out, true));
  ASSERT_TRUE(dict->writeToFile(out, true)) << "a second save logs nothing more";
  EXPECT_EQ(python({QStringLiteral("show"), out}).toStdString(), c.saved.toStdString());
  // Covers the read and both saves, so an entry reported again at the second save would show up as
  // an extra line.
  EXPECT_EQ(log.lines.join(QLatin1Char('\n')).toStdString(), c.lines.join(QLatin1Char('\n')).toStdString());
  const auto reread = MutableDictionary::dictionaryWithContentsOfFile(out);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->stringForKey(QStringLiteral("freeboxcode")), QStringLiteral("1234"));
}

// In the expected text b'...' is a value kept as data and '...' one kept as a string. The bytes
// caf\xe9 are not valid UTF-8 and come back as data, while a valid é stays text. The carriage
// return case needs the writer to use a reference: an XML reader turns a raw carriage return into
// a line feed, so 'a\r\nb' would come back as 'a\nb'.
INSTANTIATE_TEST_SUITE_P(
    Files, SavedFile,
    testing::Values(FileCase{"InvalidUtf8InAValue", xmlFile("<key>x</key><string>caf\xe9</string>"),
                             R"({'freeboxcode': '1234', 'x': b'caf\xe9'})"},
                    FileCase{"ForbiddenCharacterAsAReference", xmlFile("<key>x</key><string>a&#1;b</string>"),
                             R"({'freeboxcode': '1234', 'x': b'a\x01b'})"},
                    FileCase{"ForbiddenCharacterRaw",
                             xmlFile("<key>x</key><string>a\x02"
                                     "b</string>"),
                             R"({'freeboxcode': '1234', 'x': b'a\x02b'})"},
                    FileCase{"NonCharacterFFFE", xmlFile("<key>x</key><string>&#xFFFE;</string>"),
                             R"({'freeboxcode': '1234', 'x': b'\xef\xbf\xbe'})"},
                    FileCase{"LoneSurrogate", xmlFile("<key>x</key><string>&#xD800;</string>"),
                             R"({'freeboxcode': '1234', 'x': b'\xed\xa0\x80'})"},
                    FileCase{
                        "NestedInAnArrayAndADictionary",
                        xmlFile("<key>n</key><array><string>\xff</string><dict><key>d</key><string>&#2;</string></dict>"
                                "<string>ok</string></array>"),
                        R"({'freeboxcode': '1234', 'n': [b'\xff', {'d': b'\x02'}, 'ok']})"},
                    FileCase{"CarriageReturnsStay", xmlFile("<key>k&#13;</key><string>a&#13;&#10;b</string>"),
                             R"({'freeboxcode': '1234', 'k\r': 'a\r\nb'})"},
                    FileCase{"PlainTextStaysText",
                             xmlFile("<key>t</key><string>\xc3\xa9 &lt;&amp;&gt; \"q\" \xf0\x9f\x98\x80</string>"),
                             R"({'freeboxcode': '1234', 't': 'é <&> "q" 😀'})"},
                    FileCase{"InvalidUtf8InAKeyIsDropped",
                             xmlFile("<key>k\xff</key><string>v</string><key>z</key><integer>1</integer>"),
                             R"({'freeboxcode': '1234', 'z': 1})",
                             {R"(Property list: the entry "k\xff" is dropped: XML cannot hold its name)"}},
                    FileCase{"ForbiddenCharacterInANestedKeyIsDropped",
                             xmlFile("<key>d</key><dict><key>k&#1;</key><string>v</string><key>w</key><true/></dict>"),
                             R"({'freeboxcode': '1234', 'd': {'w': True}})",
                             {R"(Property list: the entry "k\x01" is dropped: XML cannot hold its name)"}},
                    FileCase{"BinaryFileWithStringsNoXmlHolds",
                             QByteArray(),
                             // libplist reads a lone surrogate of UTF-16 as nothing.
                             R"({'freeboxcode': '1234', 'latin': b'caf\xe9', 'lone': 'A', 'control': b'a\x01b'})",
                             {R"(Property list: the entry "k\xff" is dropped: XML cannot hold its name)",
                              R"(Property list: the entry "k\x01" is dropped: XML cannot hold its name)"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Random files of awkward text in keys and values, nested, the code anywhere or absent: each one
// the reader takes, saved back, plistlib reads with the same code.
TEST(SavedFileProperty, EveryReadableFileSavesWellFormedWithTheSameCode) {
  // Mixes plain and multi-byte text with broken UTF-8, raw control characters, and references both
  // to characters XML allows and to ones it forbids. The last piece is the end marker of a CDATA
  // section, with its > escaped.
  const std::vector<QByteArray> pieces = {
      "a",    "Z9",       "\xc3\xa9", "\xe2\x82\xac", "\xff",  "\xc3",      "\xed\xa0\x80", "\xc0\xaf",
      "&#1;", "&#xFFFE;", "&#xD800;", "&#xDFFF;",     "&#13;", "\r",        "\t",           "&amp;",
      "&lt;", "&#233;",   "\x01",     "\x7f",         " ",     "&#x1F600;", "\xef\xbf\xbf", "]]&gt;"};
  // Only text that XML can hold, so the code must always come back as a string and never as data.
  const std::vector<QByteArray> codePieces = {"0", "7", "x", "Q", "\xc3\xa9", "&amp;", "&lt;", " ", "&#x20AC;"};
  // The fixed seed gives the same files at each run of a build, so a failure can be repeated.
  std::mt19937 rng(1712);
  // Joins 1 to `most` random pieces, so the text never lacks a piece; `most` must be at least 1.
  auto text = [&](const std::vector<QByteArray> &from, int most) {
    QByteArray out;
    for (int i = 1 + int(rng() % unsigned(most)); i > 0; --i)
      out += from[rng() % from.size()];
    return out;
  };
  // A std::function, because the lambda has to call itself by name for nested values.
  std::function<QByteArray(int)> value = [&](int depth) -> QByteArray {
    // Below depth 2 only the four leaf kinds are drawn, which ends the recursion: entries start at
    // depth 1, containers may occur at depths 1 and 2, and whatever lies at depth 3 is a leaf.
    switch (rng() % (depth > 2 ? 4 : 6)) {
    case 0:
      return "<string>" + text(pieces, 6) + "</string>";
    case 1:
      return "<integer>" + QByteArray::number(int(rng() % 2000) - 1000) + "</integer>";
    case 2:
      return "<data>AAEC/w==</data>";
    case 3:
      return "<true/>";
    case 4: {
      QByteArray array = "<array>";
      // Zero to two children, so empty containers occur too.
      for (int i = int(rng() % 3); i > 0; --i)
        array += value(depth + 1);
      return array + "</array>";
    }
    default: {
      QByteArray dict = "<dict>";
      for (int i = int(rng() % 3); i > 0; --i)
        dict += "<key>" + text(pieces, 4) + "</key>" + value(depth + 1);
      return dict + "</dict>";
    }
    }
  };

  QTemporaryDir dir;
  // nullopt means that the file has no code, which is kept apart from a code that is empty text.
  QList<std::optional<QString>> codes; // as this reader read them, file by file
  testing_support::LogCapture log;     // the dropped entries' lines stay out of the test's output
  // Stops at 300 files the reader took, or after 1000 tries if it refuses too many.
  for (int round = 0; codes.size() < 300 && round < 1000; ++round) {
    QByteArray entries;
    const int count = int(rng() % 6);
    // Three files in four have the code, at a random place from 0 to count; -1 matches no index
    // and leaves it out.
    const int codeAt = rng() % 4 ? int(rng() % unsigned(count + 1)) : -1;
    // Goes one step past the last entry so that the code can also come at the end: with count 2
    // and codeAt 2, the third pass adds the code and no entry.
    for (int i = 0; i <= count; ++i) {
      if (i == codeAt)
        entries += "<key>freeboxcode</key><string>" + text(codePieces, 8) + "</string>";
      if (i < count)
        entries += "<key>" + text(pieces, 4) + "</key>" + value(1);
    }
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" + entries + "</dict>\n</plist>\n";
    const auto dict = MutableDictionary::fromData(file);
    if (!dict)
      continue;
    // Numbered by accepted file, not by round, so that the number is also the index in codes. The
    // padding to four digits makes the order of the names that of the numbers; unpadded, 10.plist
    // would sort before 2.plist.
    const QString path = dir.filePath(QStringLiteral("%1.plist").arg(codes.size(), 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(dict->writeToFile(path, true)) << file.toStdString();
    // Appended right after the save, once for each file written, which keeps the list in step with
    // the directory.
    codes.append(dict->stringForKey(QStringLiteral("freeboxcode")));
  }
  // Guards against a test that passes because nearly everything was refused.
  ASSERT_GE(codes.size(), 200) << "the reader took too few of the files to say much";

  // The tool prints one line for each file, and line i is compared with codes[i], so its output
  // has to follow the files' numbers.
  const QStringList lines = python({QStringLiteral("codes"), dir.path()}).split(QLatin1Char('\n'));
  // Must stop the test on a mismatch, since the loop below uses one index for both lists.
  ASSERT_EQ(lines.size(), codes.size());
  for (qsizetype i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "file " << i);
    ASSERT_NE(lines[i], QLatin1String("refused"));
    // QJsonDocument accepts only an array or an object at the root, so the value is wrapped in
    // brackets: "07x" becomes ["07x"].
    const QJsonValue read = QJsonDocument::fromJson("[" + lines[i].toUtf8() + "]").array().first();
    // A JSON null stands for a file without a code and has to match nullopt, not an empty string.
    EXPECT_EQ(read.isNull() ? std::nullopt : std::optional(read.toString()), codes[i]);
  }
}

} // namespace
