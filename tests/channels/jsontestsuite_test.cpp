#include "channels/Catalogue.h"
#include "platform/foundation/Json.h"
#include "tests/channels/ChannelsFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kSuite = QStringLiteral(LUMITACK_TESTDATA_DIR "/jsontestsuite");

// The suite's files, read from the shared folder when the tests are listed.
std::vector<std::string> suiteFiles() {
  std::vector<std::string> files;
  for (const QString &name : QDir(kSuite).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
    files.push_back(name.toStdString());
  return files;
}

QByteArray contentOf(const std::string &file) {
  QFile f(QDir(kSuite).filePath(QString::fromStdString(file)));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
  return f.readAll();
}

// Whether the document's first significant character opens an array or an object.
bool opensAContainer(const QByteArray &content) {
  QByteArray rest = content.startsWith("\xEF\xBB\xBF") ? content.mid(3) : content;
  rest = rest.trimmed();
  return rest.startsWith('[') || rest.startsWith('{');
}

class Suite : public testing::TestWithParam<std::string> {};

// y_ must be read, n_ refused, i_ either way; none may crash, and a refused one is no catalogue.
TEST_P(Suite, LoadsAsTheChannelListWithoutACrash) {
  const std::string &file = GetParam();
  const QByteArray content = contentOf(file);
  testing_support::LogCapture log;
  const ChannelList channels = channelsFromData(content);
  switch (file[0]) {
  case 'n':
    EXPECT_FALSE(platform::jsonObjectWithData(content).has_value());
    EXPECT_TRUE(channels.isEmpty());
    // One line says why, and no entry is listed.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("channel list refused: "))) << log.lines[0].toStdString();
    break;
  case 'y':
    EXPECT_EQ(platform::jsonObjectWithData(content).has_value(), opensAContainer(content))
        << "a document is read when its root is an array or an object";
    break;
  default:
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(JsonTestSuite, Suite, testing::ValuesIn(suiteFiles()), [](const auto &info) {
  std::string name = info.param.substr(0, info.param.size() - 5);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  // Names differing only in punctuation ("1.0e+", "1.0e-") stay apart.
  return name + "_" + std::to_string(info.index);
});

TEST(JsonTestSuite, FolderIsThere) { EXPECT_GT(suiteFiles().size(), 300u) << kSuite.toStdString(); }

class SuiteThroughStartUp : public testing::TestWithParam<std::string> {};

// The whole road from the bundle, for the deepest, the longest and the lenient-parser cases.
TEST_P(SuiteThroughStartUp, GivesAnEmptyCatalogue) {
  const QByteArray content = contentOf(GetParam());
  testing_support::Controller ctl(channels_testing::withChannelList(content));
  ASSERT_NE(ctl->channels(), nullptr);
  EXPECT_TRUE(ctl->channels()->isEmpty());
  EXPECT_TRUE(ctl.log.contains(QStringLiteral("JSon data : %1").arg(content.size())));
}

INSTANTIATE_TEST_SUITE_P(JsonTestSuite, SuiteThroughStartUp,
                         testing::Values("n_structure_100000_opening_arrays.json", "n_string_unescaped_tab.json",
                                         "n_number_2.e3.json", "n_structure_UTF8_BOM_no_data.json",
                                         "i_structure_500_nested_arrays.json", "i_string_lone_second_surrogate.json",
                                         "y_object_duplicated_key.json"));

} // namespace
