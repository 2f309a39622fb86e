#include "platform/foundation/Log.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct FormatCase {
  const char *name;
  QString line;
  QString expected;
};

class LogFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(LogFormat, FormatsOneLine) { EXPECT_EQ(GetParam().line, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Formats, LogFormat,
    testing::Values(
        FormatCase{"text", platform::formatLogLine("channel: %@", {QStringLiteral("France 2")}),
                   QStringLiteral("channel: France 2")},
        FormatCase{"count", platform::formatLogLine("JSon data : %lu", {std::uint64_t(1234)}),
                   QStringLiteral("JSon data : 1234")},
        FormatCase{"signed", platform::formatLogLine("menuWillOpen (active? %d)", {std::int64_t(-1)}),
                   QStringLiteral("menuWillOpen (active? -1)")},
        FormatCase{"percent", platform::formatLogLine("100%% sure %@", {QStringLiteral("x")}),
                   QStringLiteral("100% sure x")},
        FormatCase{"newline in an argument stays on one line",
                   platform::formatLogLine("%@", {QStringLiteral("a\nb\rc\td")}), QStringLiteral("a\\nb\\rc\\td")},
        FormatCase{"other control characters are escaped",
                   platform::formatLogLine("%@", {QString::fromUtf8("x\x1b[31my\x7f")}),
                   QStringLiteral("x\\x{1b}[31my\\x{7f}")},
        FormatCase{"the format's own line feed is kept",
                   platform::formatLogLine("selectChannel %@\n", {QStringLiteral("TF1")}),
                   QStringLiteral("selectChannel TF1\n")},
        FormatCase{"missing arguments give empty text", platform::formatLogLine("a %@ b", {}), QStringLiteral("a  b")}),
    [](const testing::TestParamInfo<FormatCase> &info) {
      std::string n = info.param.name;
      for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return n;
    });

TEST(LogSink, LogGoesToTheInstalledSink) {
  struct Sink : platform::LogSink {
    QStringList lines;
    void write(const QString &line) override { lines << line; }
  } sink;
  platform::LogSink *previous = platform::setLogSink(&sink);
  platform::log("quitApp");
  platform::log("filtered channel: %@", QStringLiteral("Arte"));
  platform::setLogSink(previous);
  EXPECT_EQ(sink.lines, QStringList({QStringLiteral("quitApp"), QStringLiteral("filtered channel: Arte")}));
}

} // namespace
