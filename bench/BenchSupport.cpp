/*
 * Runs the benchmark programs and supplies their fixtures: a private resource bundle, the app on
 * its real interface, and a box process on loopback. runBenchmarks prepares the environment,
 * creates the application object, then calls registerAll, where pairs of run names are queued for
 * comparison. The reporter stores seconds per iteration under those names as results arrive and
 * resolves the pairs only in Finalize, so either side may run first. The fixtures act on the one
 * shared Application, which is why their destructors put back or clear what they set there.
 */
#include "bench/BenchSupport.h"

#include "panel/FreeboxButtonCell.h"
#include "platform/desktop/Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace bench {

BundleCopy::BundleCopy() {
  const QDir source(platform::Bundle::forExecutable().bundlePath());
  // The listing holds only top-level files, so subfolders of the bundle are not copied.
  for (const QString &name : source.entryList(QDir::Files))
    QFile::copy(source.filePath(name), QDir(dir_.path()).filePath(name));
}

void BundleCopy::writeResource(const QString &fileName, const QByteArray &content) {
  QFile file(QDir(dir_.path()).filePath(fileName));
  // Truncate matters when the file was copied from the real bundle: a shorter replacement leaves
  // no tail of the old content.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(content);
}

void BundleCopy::setRemoteControlHost(const QString &host) {
  // Replaces the whole settings file, so remoteControlHost is its only key afterwards.
  writeResource(QStringLiteral("settings.plist"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                "\t<key>remoteControlHost</key>\n\t<string>" +
                    host.toUtf8() + "</string>\n</dict>\n</plist>\n");
}

// The body runs before dir_ is destroyed, so the application has left the folder by the time
// QTemporaryDir deletes it.
BundleCopy::~BundleCopy() {
  if (installed_)
    platform::Application::shared()->setMainBundle(platform::Bundle::forExecutable());
}

void BundleCopy::install() {
  platform::Application::shared()->setMainBundle(platform::Bundle(path()));
  installed_ = true;
}

App::App() {
  platform::Application *app = platform::Application::shared();
  app->registerCellClass(QString::fromLatin1(FreeboxButtonCell::className),
                         [] { return std::make_unique<FreeboxButtonCell>(); });
  delegate = std::make_unique<AppDelegate>();
  nib = platform::Nib::loadMain(*delegate, *app);
  delegate->awakeFromNib();
}

// Tracking is cancelled while the delegate still owns a live menu, and the application forgets its
// delegate before that object is destroyed. The last turn of the event loop then runs with both
// objects gone.
App::~App() {
  delegate->statusMenuForTesting()->cancelTracking();
  platform::Application::shared()->setDelegate(nullptr);
  delegate.reset();
  nib.reset();
  QCoreApplication::processEvents();
}

void App::openMenu() {
  delegate->statusMenuForTesting()->popUpNear(platform::Rect(200, 200, 1, 1));
  QCoreApplication::processEvents();
}

// Port 0 lets the system pick a free port, so the constructor has to learn the address from the
// first line the box prints. On each failing path host_ stays empty.
FakeBoxProcess::FakeBoxProcess(const QString &code) {
  const QString out = dir_.filePath(QStringLiteral("stdout.txt"));
  process_.setProgram(QStringLiteral(LUMITACK_FAKEBOX));
  process_.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--code"), code});
  // A file, not a pipe: the box prints every key, and nobody reads them.
  process_.setStandardOutputFile(out);
  // Runs in the child before the program starts: the kernel then kills the box if the benchmark
  // dies without reaching the destructor.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process_.start();
  if (!process_.waitForStarted())
    return;
  QFile file(out);
  QElapsedTimer clock;
  clock.start();
  // Polls every 5 ms for up to 5 s, and gives up early if the box exits.
  while (clock.elapsed() < 5000 && process_.state() == QProcess::Running) {
    if (file.isOpen() || file.open(QIODevice::ReadOnly)) {
      file.seek(0);
      const QByteArray first = file.readLine();
      // The line feed shows that the line is complete; without this check a half-written port
      // number could be taken for the whole.
      if (first.startsWith("listening on ") && first.endsWith('\n')) {
        host_ = QString::fromLatin1(first.mid(13).trimmed());
        return;
      }
    }
    QThread::msleep(5);
  }
}

FakeBoxProcess::~FakeBoxProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
}

namespace {

// project and baseline are run names, used as keys into the reporter's seconds_, not times.
struct Comparison {
  QString figure, project, baseline;
  bool beyond = false;
};

std::vector<Comparison> &comparisons() {
  static std::vector<Comparison> list;
  return list;
}

// Keeps each run's real time per iteration, then prints the table of comparisons.
class ComparingReporter final : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // With repetitions, the median stands for the run.
    for (const Run &run : runs) {
      // The repetitions come before their aggregates and share one name, so the median, stored
      // last, overwrites them.
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
        continue;
      // function_name leaves out suffixes such as "/real_time", so it equals the name given to
      // compare.
      const QString name = QString::fromStdString(run.run_name.function_name);
      // The adjusted time is in the run's own unit: 2.5 with a millisecond multiplier of 1000 is
      // stored as 0.0025 s.
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // A baseline measured in the same loop, in seconds per iteration: "name#counter".
      for (const auto &[counter, value] : run.counters)
        if (QByteArrayView(counter).endsWith("_s"))
          seconds_[name + QLatin1Char('#') + QString::fromStdString(counter)] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-64s %12s %12s %10s\n", "figure", "project", "baseline", "ratio");
    for (const Comparison &c : comparisons()) {
      const auto p = seconds_.find(c.project), b = seconds_.find(c.baseline);
      // A filtered or failed run leaves no entry, and its comparison is left out of the table.
      if (p == seconds_.end() || b == seconds_.end())
        continue;
      const double ratio = p->second / b->second;
      const double beyond = p->second - b->second;
      // For 5.10 ms against 2.00 ms this shows "2.55x", or "+3.10 ms" with beyond set. The sign is
      // added apart because human() picks its unit by size, and a negative value would fall
      // through to microseconds.
      const QString shown = c.beyond
                                ? (beyond < 0 ? QStringLiteral("-") : QStringLiteral("+")) + human(std::abs(beyond))
                                : QString::number(ratio, 'f', 2) + QLatin1Char('x');
      std::printf("%-64s %12s %12s %10s\n", qPrintable(c.figure), qPrintable(human(p->second)),
                  qPrintable(human(b->second)), qPrintable(shown));
      // The ratio stays a bare number, for the readers of the earlier lines.
      std::printf("RESULT|%s|%s|%s|%s\n", qPrintable(c.figure), qPrintable(human(p->second)),
                  qPrintable(human(b->second)),
                  c.beyond ? qPrintable(shown) : qPrintable(QString::number(ratio, 'f', 2)));
    }
    std::fflush(stdout);
  }

private:
  // 0.0031 gives "3.10 ms" and 0.00042 gives "420.0 us".
  static QString human(double seconds) {
    if (seconds >= 1)
      return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
    if (seconds >= 1e-3)
      return QString::number(seconds * 1e3, 'f', 2) + QStringLiteral(" ms");
    return QString::number(seconds * 1e6, 'f', 1) + QStringLiteral(" us");
  }
  std::map<QString, double> seconds_;
};

} // namespace

void compare(const QString &figure, const QString &project, const QString &baseline) {
  comparisons().push_back({figure, project, baseline});
}

void compareBeyond(const QString &figure, const QString &project, const QString &baseline) {
  comparisons().push_back({figure, project, baseline, true});
}

int runBenchmarks(int argc, char **argv, void (*registerAll)()) {
  // A platform already chosen by the caller, such as xcb, is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The controller reads and may write its options file: keep it out of the user's home.
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
  QDir().mkpath(home.path() + QStringLiteral("/.local/share"));
  // Created after the variables above are set, and after home, so it is destroyed before that
  // folder is removed.
  platform::Application app(argc, argv);
  app.setMainBundle(platform::Bundle::forExecutable());
  registerAll();
  // Parses flags such as the filter, which RunSpecifiedBenchmarks applies to what is registered by
  // then.
  benchmark::Initialize(&argc, argv);
  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

} // namespace bench
