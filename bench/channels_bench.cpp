// The search on each keystroke and the catalogue load, on the shipped list and on a large one.
// Run: build/bench/channels_bench 2>/dev/null (the shipped-list case logs to the system log and
// stderr, as the app does).

#include "core/AppDelegate.h"
#include "panel/FreeboxButtonCell.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/Nib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class NullSink final : public platform::LogSink {
public:
  void write(const QString &) override {}
};

// Switches the log off for one benchmark.
class QuietLog {
public:
  QuietLog() : previous_(platform::setLogSink(&sink_)) {}
  ~QuietLog() { platform::setLogSink(previous_); }

private:
  NullSink sink_;
  platform::LogSink *previous_;
};

constexpr int kLarge = 100000;

// Distinct names built from channel words, so a few letters match a tenth of them or so; every
// fiftieth entry repeats an earlier name, for the load to drop.
QByteArray largeChannelList() {
  static const char *const words[] = {"France",  "Canal",      "Ciné",     "Sport",  "Info",
                                      "Musique", "Découverte", "Jeunesse", "Séries", "Télé"};
  QJsonArray array;
  for (int i = 0; i < kLarge; ++i) {
    const int n = i % 50 == 49 ? i / 2 : i;
    const QString name =
        QStringLiteral("%1 %2 %3")
            .arg(QString::fromUtf8(words[n % 10]), QString::fromUtf8(words[(n / 10) % 10]), QString::number(n));
    array.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("id"), n}});
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// A bundle holding only the channel list.
struct ChannelBundle {
  explicit ChannelBundle(const QByteArray &list) {
    QFile file(QDir(dir.path()).filePath(QStringLiteral("channels.json")));
    file.open(QIODevice::WriteOnly);
    file.write(list);
  }
  QTemporaryDir dir;
};

// The controller on the real interface description, started as the app starts, menu open.
struct App {
  App() {
    platform::Application *app = platform::Application::shared();
    app->setMainBundle(platform::Bundle::forExecutable());
    app->registerCellClass(QString::fromLatin1(FreeboxButtonCell::className),
                           [] { return std::make_unique<FreeboxButtonCell>(); });
    nib = platform::Nib::load(app->mainBundle().pathForResource(QStringLiteral("MainMenu"), QStringLiteral("ui")));
    delegate = std::make_unique<AppDelegate>();
    if (nib)
      nib->connect(*delegate, app);
    delegate->awakeFromNib();
    delegate->statusMenuForTesting()->popUpNear(platform::Rect(200, 200, 1, 1));
    QCoreApplication::processEvents();
  }
  ~App() {
    delegate->statusMenuForTesting()->cancelTracking();
    platform::Application::shared()->setDelegate(nullptr);
    delegate.reset();
    nib.reset();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<platform::Nib> nib;
  std::unique_ptr<AppDelegate> delegate;
};

// A user typing "france 2" and erasing it again, one change of the text per iteration.
const QStringList kKeystrokes = {
    QStringLiteral("f"),       QStringLiteral("fr"),     QStringLiteral("fra"),     QStringLiteral("fran"),
    QStringLiteral("franc"),   QStringLiteral("france"), QStringLiteral("france "), QStringLiteral("france 2"),
    QStringLiteral("france "), QStringLiteral("france"), QStringLiteral("franc"),   QStringLiteral("fran"),
    QStringLiteral("fra"),     QStringLiteral("fr"),     QStringLiteral("f"),       QString()};

void typeAway(benchmark::State &state, AppDelegate &ctl) {
  qsizetype i = 0;
  qsizetype matches = 0;
  for (auto _ : state) {
    ctl.searchTextField()->setStringValue(kKeystrokes[i++ % kKeystrokes.size()]);
    ctl.updateMenu();
    // The open menu lays its rows out at the next turn of the event loop: part of a keystroke.
    QCoreApplication::processEvents();
    matches += ctl.filteredChannels()->size();
  }
  state.counters["matches_per_keystroke"] = benchmark::Counter(double(matches) / double(state.iterations()));
  state.counters["channels"] = double(ctl.channels()->size());
}

void BM_KeystrokeShippedList(benchmark::State &state) {
  App app;
  typeAway(state, *app.delegate);
}
BENCHMARK(BM_KeystrokeShippedList)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeLargeList(benchmark::State &state) {
  QuietLog quiet;
  App app;
  ChannelBundle bundle(largeChannelList());
  platform::Application::shared()->setMainBundle(platform::Bundle(bundle.dir.path()));
  app.delegate->loadChannels();
  typeAway(state, *app.delegate);
}
BENCHMARK(BM_KeystrokeLargeList)->Unit(benchmark::kMillisecond);

void BM_LoadChannelsLargeList(benchmark::State &state) {
  QuietLog quiet;
  ChannelBundle bundle(largeChannelList());
  platform::Application::shared()->setMainBundle(platform::Bundle(bundle.dir.path()));
  AppDelegate ctl;
  for (auto _ : state) {
    ctl.loadChannels();
    benchmark::DoNotOptimize(ctl.channels()->size());
  }
  state.counters["channels"] = double(ctl.channels()->size());
}
BENCHMARK(BM_LoadChannelsLargeList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The controller reads and may write its options file: keep it out of the user's home.
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
  QDir().mkpath(home.path() + QStringLiteral("/.local/share"));
  platform::Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
