// The search on each keystroke, up to the redrawn rows, and the catalogue load; each next to a
// baseline measured in the same run. Run: tools/bench.sh, or build/bench/channels_bench (the "log
// on" cases write to the system log and stderr, as the app does: send stderr to a file).

#include "bench/BenchSupport.h"
#include "channels/Catalogue.h"
#include "channels/Search.h"
#include "platform/desktop/Application.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

using bench::App;
using bench::BundleCopy;
using bench::QuietLog;

// Distinct names built from channel words, so a few letters match a tenth of them or so; every
// fiftieth entry repeats an earlier name, for the load to drop.
QByteArray generatedChannelList(int count) {
  static const char *const words[] = {"France",  "Canal",      "Ciné",     "Sport",  "Info",
                                      "Musique", "Découverte", "Jeunesse", "Séries", "Télé"};
  QJsonArray array;
  for (int i = 0; i < count; ++i) {
    const int n = i % 50 == 49 ? i / 2 : i;
    const QString name =
        QStringLiteral("%1 %2 %3")
            .arg(QString::fromUtf8(words[n % 10]), QString::fromUtf8(words[(n / 10) % 10]), QString::number(n));
    array.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("id"), n}});
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray shippedChannelList() {
  QFile file(platform::Bundle::forExecutable().pathForResource(QStringLiteral("channels"), QStringLiteral("json")));
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// A user typing "france 2" and erasing it again, one change of the text per iteration.
const QStringList kKeystrokes = {
    QStringLiteral("f"),       QStringLiteral("fr"),     QStringLiteral("fra"),     QStringLiteral("fran"),
    QStringLiteral("franc"),   QStringLiteral("france"), QStringLiteral("france "), QStringLiteral("france 2"),
    QStringLiteral("france "), QStringLiteral("france"), QStringLiteral("franc"),   QStringLiteral("fran"),
    QStringLiteral("fra"),     QStringLiteral("fr"),     QStringLiteral("f"),       QString()};

// The app with this channel list, its menu open.
struct AppWithList {
  explicit AppWithList(const QByteArray &list) {
    bundle.writeResource(QStringLiteral("channels.json"), list);
    bundle.install();
    QuietLog quiet; // start-up lists every channel; not part of a keystroke
    app = std::make_unique<App>();
    app->openMenu();
  }
  BundleCopy bundle;
  std::unique_ptr<App> app;
};

void keystroke(benchmark::State &state, const QByteArray &list, bool logOn) {
  AppWithList fixture(list);
  AppDelegate &ctl = *fixture.app->delegate;
  std::optional<QuietLog> quiet;
  if (!logOn)
    quiet.emplace();
  qsizetype i = 0, matches = 0;
  for (auto _ : state) {
    ctl.searchTextField()->setStringValue(kKeystrokes[i++ % kKeystrokes.size()]);
    ctl.updateMenu();
    // The open menu lays out and paints its rows at the next turn of the event loop.
    QCoreApplication::processEvents();
    matches += ctl.filteredChannels()->size();
  }
  state.counters["matches"] = double(matches) / double(state.iterations());
  state.counters["channels"] = double(ctl.channels()->size());
}

// The search alone: the catalogue as loaded, no log, no rows.
void searchOnly(benchmark::State &state, const QByteArray &list) {
  QuietLog quiet;
  const ChannelList channels = channelsFromData(list);
  qsizetype i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(matchingChannelNames(channels, kKeystrokes[i++ % kKeystrokes.size()]));
}

// Baseline: a plain substring scan over names lower-cased beforehand.
void scanBaseline(benchmark::State &state, const QByteArray &list) {
  QuietLog quiet;
  QStringList names, lowered;
  for (const ChannelEntry &entry : channelsFromData(list)) {
    names.append(entry.name);
    lowered.append(entry.name.toLower());
  }
  qsizetype i = 0;
  for (auto _ : state) {
    const QString needle = kKeystrokes[i++ % kKeystrokes.size()].toLower();
    QStringList found;
    if (!needle.isEmpty())
      for (qsizetype k = 0; k < lowered.size(); ++k)
        if (lowered[k].contains(needle))
          found.append(names[k]);
    benchmark::DoNotOptimize(found);
  }
}

void loadChannels(benchmark::State &state, const QByteArray &list) {
  QuietLog quiet;
  BundleCopy bundle;
  bundle.writeResource(QStringLiteral("channels.json"), list);
  bundle.install();
  AppDelegate ctl;
  for (auto _ : state) {
    ctl.loadChannels();
    benchmark::DoNotOptimize(ctl.channels()->size());
  }
  state.counters["channels"] = double(ctl.channels()->size());
}

// Baseline: the bare JSON parse of the same bytes, read from the same file.
void jsonParseBaseline(benchmark::State &state, const QByteArray &list) {
  BundleCopy bundle;
  bundle.writeResource(QStringLiteral("channels.json"), list);
  const QString path = bundle.path() + QStringLiteral("/channels.json");
  for (auto _ : state) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(QJsonDocument::fromJson(file.readAll()).array().size());
  }
}

void registerAll() {
  struct Catalogue {
    const char *name;
    QByteArray list;
    benchmark::TimeUnit unit;
  };
  static const Catalogue catalogues[] = {{"shipped", shippedChannelList(), benchmark::kMicrosecond},
                                         {"1000", generatedChannelList(1000), benchmark::kMicrosecond},
                                         {"100000", generatedChannelList(100000), benchmark::kMillisecond}};
  for (const Catalogue &c : catalogues) {
    const QString at = QString::fromLatin1(c.name);
    const QString label =
        at == QLatin1String("shipped") ? QStringLiteral("shipped list") : at + QStringLiteral(" channels");
    const QString scan = QStringLiteral("scan_baseline/") + at;
    for (const bool logOn : {true, false}) {
      const QString name = QStringLiteral("keystroke/%1/log_%2").arg(at, logOn ? "on" : "off");
      benchmark::RegisterBenchmark(qPrintable(name), keystroke, c.list, logOn)->Unit(c.unit)->UseRealTime();
      bench::compare(QStringLiteral("keystroke to redrawn rows, %1, log %2").arg(label, logOn ? "on" : "off"), name,
                     scan);
    }
    benchmark::RegisterBenchmark(qPrintable(QStringLiteral("search_only/") + at), searchOnly, c.list)
        ->Unit(c.unit)
        ->UseRealTime();
    benchmark::RegisterBenchmark(qPrintable(scan), scanBaseline, c.list)->Unit(c.unit)->UseRealTime();
    bench::compare(QStringLiteral("search alone, ") + label, QStringLiteral("search_only/") + at, scan);
  }
  const QByteArray &large = catalogues[2].list;
  benchmark::RegisterBenchmark("load/100000", loadChannels, large)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("json_parse_baseline/100000", jsonParseBaseline, large)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::compare(QStringLiteral("loadChannels, 100000 channels"), QStringLiteral("load/100000"),
                 QStringLiteral("json_parse_baseline/100000"));
}

} // namespace

int main(int argc, char **argv) { return bench::runBenchmarks(argc, argv, registerAll); }
