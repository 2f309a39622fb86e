// The search on each keystroke, up to the redrawn rows, and the catalogue load; each next to a
// baseline measured in the same run. Run: tools/bench.sh, or build/bench/channels_bench (the "log
// on" cases write to the system log and stderr, as the app does: send stderr to a file).

#include "bench/BenchSupport.h"
#include "bench/KeystrokeFloor.h"
#include "channels/Catalogue.h"
#include "channels/Search.h"
#include "platform/desktop/Application.h"
#include "platform/foundation/LogStderr.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <unistd.h>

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

// What each keystroke of kKeystrokes shows: the first ten names found, and whether the number of
// rows differs from the keystroke before (the last one comes before the first).
struct Keystrokes {
  std::vector<QStringList> titles;
  std::vector<bool> changesRows;
  // The lines the app logs for each keystroke, in their order.
  std::vector<QStringList> lines;
};

class CaptureSink final : public platform::LogSink {
public:
  void write(const QString &line) override { lines.append(line); }
  QStringList lines;
};

Keystrokes keystrokesOn(const QByteArray &list) {
  Keystrokes k;
  AppWithList fixture(list);
  AppDelegate &ctl = *fixture.app->delegate;
  for (const QString &text : kKeystrokes) {
    CaptureSink capture;
    platform::LogSink *previous = platform::setLogSink(&capture);
    ctl.searchTextField()->setStringValue(text);
    ctl.updateMenu();
    platform::setLogSink(previous);
    k.titles.push_back(ctl.filteredChannels()->mid(0, ctl.nbMaxFilteredItems()));
    k.lines.push_back(capture.lines);
  }
  for (size_t i = 0; i < k.titles.size(); ++i)
    k.changesRows.push_back(k.titles[i].size() != k.titles[(i + k.titles.size() - 1) % k.titles.size()].size());
  return k;
}

// Worked out at the first benchmark that needs them, so that a filtered run skips the others.
class LazyKeystrokes {
public:
  explicit LazyKeystrokes(const QByteArray &list) : list_(list) {}
  const Keystrokes &get() {
    if (!k_)
      k_ = keystrokesOn(list_);
    return *k_;
  }

private:
  QByteArray list_;
  std::optional<Keystrokes> k_;
};

// Every keystroke, or only those that change the number of rows (the others run untimed).
enum class Keys { Every, RowsChange };

// What a keystroke is measured against in the same loop, keystroke for keystroke, so that a
// busy machine weighs on both alike: Qt's own floor (bench/KeystrokeFloor.h), or the app's real
// sinks alone writing the lines the keystroke logged.
enum class Baseline { None, Floor, Sinks };

// Runs `step(i)` for keystroke after keystroke, and `baseline(i)` after each (first, every other
// time); each iteration times one keystroke of `which`, and adds its baseline's time to `seconds`.
template <class Step, class BaselineStep>
void timeKeystrokes(benchmark::State &state, const Keystrokes &k, Keys which, const Step &step,
                    const BaselineStep &baseline, double &seconds) {
  using Clock = std::chrono::steady_clock;
  const auto timed = [](const auto &f, size_t i) {
    const auto start = Clock::now();
    f(i);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  size_t i = 0;
  for (auto _ : state) {
    const size_t n = k.changesRows.size();
    if (which == Keys::RowsChange)
      for (; !k.changesRows[i % n]; ++i) {
        step(i % n);
        baseline(i % n);
      }
    const size_t at = i++ % n;
    double own = 0;
    if (i % 2 == 0) {
      seconds += timed(baseline, at);
      own = timed(step, at);
    } else {
      own = timed(step, at);
      seconds += timed(baseline, at);
    }
    state.SetIterationTime(own);
  }
}

void keystroke(benchmark::State &state, const QByteArray &list, LazyKeystrokes &lazy, bool logOn, Keys which,
               Baseline against) {
  const Keystrokes &k = lazy.get();
  AppWithList fixture(list);
  AppDelegate &ctl = *fixture.app->delegate;
  std::optional<bench::KeystrokeFloor> floor;
  if (against == Baseline::Floor) {
    floor.emplace();
    floor->open();
  }
  platform::SyslogSink sinks;
  std::optional<QuietLog> quiet;
  if (!logOn)
    quiet.emplace();
  qsizetype matches = 0;
  double baselineSeconds = 0;
  timeKeystrokes(
      state, k, which,
      [&](size_t i) {
        ctl.searchTextField()->setStringValue(kKeystrokes[qsizetype(i)]);
        ctl.updateMenu();
        // The open menu lays out and paints its rows at the next turn of the event loop.
        QCoreApplication::processEvents();
        matches += ctl.filteredChannels()->size();
      },
      [&](size_t i) {
        if (floor)
          floor->type(kKeystrokes[qsizetype(i)], k.titles[i]);
        else if (against == Baseline::Sinks) {
          for (const QString &line : k.lines[i])
            sinks.write(line);
          // What the event loop's wait would write: the sinks pay for their own lines.
          platform::flushLogStderr();
        }
      },
      baselineSeconds);
  state.counters["matches"] = double(matches) / double(state.iterations());
  state.counters["channels"] = double(ctl.channels()->size());
  if (against != Baseline::None)
    state.counters[against == Baseline::Floor ? "floor_s" : "sinks_s"] = baselineSeconds / double(state.iterations());
}

// Baseline: one frame at 60 Hz.
void oneFrame(benchmark::State &state) {
  for (auto _ : state)
    state.SetIterationTime(1.0 / 60);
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

// The bare JSON parse of the catalogue's bytes, read from its file.
void bareParse(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  benchmark::DoNotOptimize(QJsonDocument::fromJson(file.readAll()).array().size());
}

// Keeps the lines as stderr gets them: UTF-8, each with its line feed.
class StderrCaptureSink final : public platform::LogSink {
public:
  void write(const QString &line) override { lines.push_back(line.toUtf8() + '\n'); }
  std::vector<QByteArray> lines;
};

// The writes stderr gets for these lines, logged in one turn of the event loop: as many whole
// lines in each as the held lines' bound takes, a longer line alone.
std::vector<QByteArray> stderrWrites(const std::vector<QByteArray> &lines) {
  std::vector<QByteArray> writes(1);
  for (const QByteArray &line : lines) {
    if (size_t(writes.back().size() + line.size()) > platform::kStderrBatchBytes)
      writes.emplace_back();
    writes.back() += line;
  }
  return writes;
}

// With `logOn` the lines go to the app's real sinks (the system log's socket, stderr); with no log
// daemon that is what a machine without /dev/log pays. The app loads at start-up, and the lines
// held meanwhile go out as its event loop first waits: each load here ends with that write. The
// floor under that is timed in the same loop, load for load, so that a busy machine weighs on both
// alike: the bare parse of the same bytes and the same bytes written to stderr alone, in the same
// writes as the sink writes them.
void loadChannels(benchmark::State &state, const QByteArray &list, bool logOn) {
  std::optional<QuietLog> quiet;
  if (!logOn)
    quiet.emplace();
  BundleCopy bundle;
  bundle.writeResource(QStringLiteral("channels.json"), list);
  bundle.install();
  const QString path = bundle.path() + QStringLiteral("/channels.json");
  AppDelegate ctl;
  StderrCaptureSink capture;
  if (logOn) {
    platform::LogSink *previous = platform::setLogSink(&capture);
    ctl.loadChannels();
    platform::setLogSink(previous);
  }
  const std::vector<QByteArray> writes = stderrWrites(capture.lines);
  platform::flushLogStderr();
  using Clock = std::chrono::steady_clock;
  const auto timed = [](const auto &f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const auto load = [&] {
    ctl.loadChannels();
    platform::flushLogStderr();
    benchmark::DoNotOptimize(ctl.channels()->size());
  };
  const auto floor = [&] {
    bareParse(path);
    for (const QByteArray &bytes : writes)
      benchmark::DoNotOptimize(::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size())));
  };
  double floorSeconds = 0;
  std::int64_t i = 0;
  for (auto _ : state) {
    if (!logOn) {
      state.SetIterationTime(timed(load));
      continue;
    }
    double own = 0;
    if (i++ % 2 == 0) {
      own = timed(load);
      floorSeconds += timed(floor);
    } else {
      floorSeconds += timed(floor);
      own = timed(load);
    }
    state.SetIterationTime(own);
  }
  state.counters["channels"] = double(ctl.channels()->size());
  if (logOn)
    state.counters["parse_writes_s"] = floorSeconds / double(state.iterations());
}

// Baseline: the bare JSON parse of the same bytes, read from the same file.
void jsonParseBaseline(benchmark::State &state, const QByteArray &list) {
  BundleCopy bundle;
  bundle.writeResource(QStringLiteral("channels.json"), list);
  const QString path = bundle.path() + QStringLiteral("/channels.json");
  for (auto _ : state)
    bareParse(path);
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
  // The keystroke figures are measured on every platform the run uses (offscreen, xcb).
  const QString on = QStringLiteral(", ") + QGuiApplication::platformName();
  benchmark::RegisterBenchmark("one_frame_60hz", oneFrame)->Unit(benchmark::kMillisecond)->UseManualTime();
  for (const Catalogue &c : catalogues) {
    const QString at = QString::fromLatin1(c.name);
    const QString label =
        at == QLatin1String("shipped") ? QStringLiteral("shipped list") : at + QStringLiteral(" channels");
    const QString scan = QStringLiteral("scan_baseline/") + at;
    static std::vector<std::unique_ptr<LazyKeystrokes>> keystrokes;
    LazyKeystrokes &k = *keystrokes.emplace_back(std::make_unique<LazyKeystrokes>(c.list));
    // The large list is measured against one frame and the sinks, not against the floor.
    const bool large = at == QLatin1String("100000");
    for (const bool logOn : {true, false}) {
      const QString log = logOn ? QStringLiteral("on") : QStringLiteral("off");
      const QString name = QStringLiteral("keystroke/%1/log_%2").arg(at, log);
      const QString figure = QStringLiteral("keystroke to redrawn rows, %1, log %2").arg(label, log) + on;
      if (large) {
        const Baseline against = logOn ? Baseline::Sinks : Baseline::None;
        benchmark::RegisterBenchmark(qPrintable(name), keystroke, c.list, std::ref(k), logOn, Keys::Every, against)
            ->Unit(c.unit)
            ->UseManualTime();
        if (logOn)
          bench::compareBeyond(figure + QStringLiteral(", beyond the sinks alone"), name,
                               name + QStringLiteral("#sinks_s"));
        else
          bench::compare(figure + QStringLiteral(", vs one 60 Hz frame"), name, QStringLiteral("one_frame_60hz"));
        continue;
      }
      const QString change = name + QStringLiteral("/rows_change");
      benchmark::RegisterBenchmark(qPrintable(name), keystroke, c.list, std::ref(k), logOn, Keys::Every,
                                   Baseline::Floor)
          ->Unit(c.unit)
          ->UseManualTime();
      benchmark::RegisterBenchmark(qPrintable(change), keystroke, c.list, std::ref(k), logOn, Keys::RowsChange,
                                   Baseline::Floor)
          ->Unit(c.unit)
          ->UseManualTime();
      bench::compare(figure + QStringLiteral(", vs the bare-QMenu floor"), name, name + QStringLiteral("#floor_s"));
      bench::compare(QStringLiteral("keystroke that changes the number of rows, %1, log %2").arg(label, log) + on +
                         QStringLiteral(", vs the floor"),
                     change, change + QStringLiteral("#floor_s"));
    }
    benchmark::RegisterBenchmark(qPrintable(QStringLiteral("search_only/") + at), searchOnly, c.list)
        ->Unit(c.unit)
        ->UseRealTime();
    benchmark::RegisterBenchmark(qPrintable(scan), scanBaseline, c.list)->Unit(c.unit)->UseRealTime();
    bench::compare(QStringLiteral("search alone, ") + label, QStringLiteral("search_only/") + at, scan);
  }
  const QByteArray &large = catalogues[2].list;
  benchmark::RegisterBenchmark("load/100000", loadChannels, large, false)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  benchmark::RegisterBenchmark("load/100000/real_log", loadChannels, large, true)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  benchmark::RegisterBenchmark("json_parse_baseline/100000", jsonParseBaseline, large)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::compare(QStringLiteral("loadChannels, 100000 channels, bench log sink, vs the bare parse"),
                 QStringLiteral("load/100000"), QStringLiteral("json_parse_baseline/100000"));
  bench::compare(QStringLiteral("loadChannels, 100000 channels, real log (no log daemon), vs the bare parse"),
                 QStringLiteral("load/100000/real_log"), QStringLiteral("json_parse_baseline/100000"));
  bench::compareBeyond(QStringLiteral("loadChannels, 100000 channels, real log (no log daemon), beyond the bare "
                                      "parse and its lines' batched stderr writes alone"),
                       QStringLiteral("load/100000/real_log"), QStringLiteral("load/100000/real_log#parse_writes_s"));
}

} // namespace

int main(int argc, char **argv) { return bench::runBenchmarks(argc, argv, registerAll); }
