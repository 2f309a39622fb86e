// Codes of any characters go through the real sender to a server that reads the query with
// Python's urllib.parse, as any web server would: each arrives whole, as the user typed it, and
// the query holds exactly the two pairs.

#include "tests/remote/PythonServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

using testing_support::Controller;
using testing_support::PythonServer;
using testing_support::waitFor;

constexpr int kCodes = 3000;

// What a code is made of: the query's own delimiters and spaces, controls, line breaks, and
// characters from the whole of Unicode. No U+0000: a code field cannot hold one.
QString randomCode(std::mt19937 &rng) {
  static const char16_t delimiters[] = u"&=#%+ \r\n?;/\\\"'<>\t[]@!$()*,";
  std::uniform_int_distribution<int> length(0, 20), kind(0, 9);
  QString code;
  for (int n = length(rng); n > 0; --n) {
    char32_t c = 0;
    switch (kind(rng)) {
    case 0:
    case 1:
    case 2:
      c = delimiters[std::uniform_int_distribution<size_t>(0, std::size(delimiters) - 2)(rng)];
      break;
    case 3:
    case 4:
      c = std::uniform_int_distribution<char32_t>(0x21, 0x7e)(rng);
      break;
    case 5:
      c = std::uniform_int_distribution<char32_t>(0x01, 0x1f)(rng);
      break;
    case 6:
    case 7:
      do
        c = std::uniform_int_distribution<char32_t>(0x7f, 0xffff)(rng);
      while (c >= 0xd800 && c <= 0xdfff);
      break;
    default:
      c = std::uniform_int_distribution<char32_t>(0x10000, 0x10ffff)(rng);
    }
    code += QString::fromUcs4(&c, 1);
  }
  return code;
}

QString visible(const QString &text) {
  return QString::fromLatin1(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
}

TEST(Injection, RandomCodesArriveWholeInTheirOwnPair) {
  QTemporaryDir dir;
  const QString record = dir.filePath(QStringLiteral("record.jsonl"));
  PythonServer server(QStringLiteral("query_server.py"), {QStringLiteral("--record"), record});
  ASSERT_TRUE(server.isRunning());
  Controller ctl([&](testing_support::BundleCopy &b) { b.setRemoteControlHost(server.host()); });
  const auto idle = [&] { return !ctl->currentCommand(); };

  std::mt19937 rng(20240611);
  QStringList codes;
  for (int i = 0; i < kCodes; ++i) {
    codes << randomCode(rng);
    ctl->options()->setString(QStringLiteral("freeboxcode"), codes.last());
    ctl->sendFreeboxCommand(QString::number(i));
    ASSERT_TRUE(waitFor(idle)) << "no answer to code " << i;
  }
  EXPECT_EQ(ctl.log.count(QStringLiteral("Server sent no data")), kCodes);

  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  ASSERT_EQ(lines.size(), kCodes);
  int wrong = 0;
  for (int i = 0; i < kCodes; ++i) {
    const QJsonObject entry = QJsonDocument::fromJson(lines[i]).object();
    const QJsonArray expected{QJsonArray{QStringLiteral("code"), codes[i]},
                              QJsonArray{QStringLiteral("key"), QString::number(i)}};
    const bool whole = entry.value(QLatin1String("path")).toString() == QLatin1String("/pub/remote_control") &&
                       entry.value(QLatin1String("pairs")).toArray() == expected;
    // A few examples are enough to see what went wrong.
    if (!whole && ++wrong <= 5)
      ADD_FAILURE() << "code " << visible(codes[i]).toStdString() << " arrived as " << lines[i].toStdString();
  }
  EXPECT_EQ(wrong, 0) << "codes that did not arrive whole";
}

} // namespace
