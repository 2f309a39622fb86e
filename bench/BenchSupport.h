#pragma once

#include "core/AppDelegate.h"
#include "platform/desktop/Nib.h"
#include "platform/foundation/Log.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace bench {

class NullSink final : public platform::LogSink {
public:
  void write(const QString &) override {}
  bool wantsLines() const override { return false; }
};

// Switches the log off while it lives.
class QuietLog {
public:
  QuietLog() : previous_(platform::setLogSink(&sink_)) {}
  ~QuietLog() { platform::setLogSink(previous_); }
  QuietLog(const QuietLog &) = delete;
  QuietLog &operator=(const QuietLog &) = delete;

private:
  NullSink sink_;
  platform::LogSink *previous_;
};

// A bundle of the app's own resources in a private folder, so a benchmark may change one of them.
class BundleCopy {
public:
  BundleCopy();
  ~BundleCopy();
  BundleCopy(const BundleCopy &) = delete;
  BundleCopy &operator=(const BundleCopy &) = delete;
  QString path() const { return dir_.path(); }
  void writeResource(const QString &fileName, const QByteArray &content);
  void setRemoteControlHost(const QString &host);
  // Makes this bundle the application's main bundle, until this copy goes.
  void install();

private:
  QTemporaryDir dir_;
  bool installed_ = false;
};

// The controller on the real interface description, started as the app starts.
struct App {
  App();
  ~App();
  App(const App &) = delete;
  App &operator=(const App &) = delete;
  void openMenu();
  std::unique_ptr<platform::Nib> nib;
  std::unique_ptr<AppDelegate> delegate;
};

// The fake set-top box (tools/fakebox) on loopback, answering as the real box does for `code`.
class FakeBoxProcess {
public:
  explicit FakeBoxProcess(const QString &code);
  ~FakeBoxProcess();
  FakeBoxProcess(const FakeBoxProcess &) = delete;
  FakeBoxProcess &operator=(const FakeBoxProcess &) = delete;
  // "127.0.0.1:PORT", or empty when the box did not start.
  const QString &host() const { return host_; }

private:
  QTemporaryDir dir_;
  QProcess process_;
  QString host_;
};

// Declares that the benchmark run `project` is measured against `baseline`: the table printed at
// the end shows both, side by side, with their ratio. A baseline "name#counter" is the counter
// `counter` (seconds per iteration, its name ending in "_s") of the benchmark `name`.
void compare(const QString &figure, const QString &project, const QString &baseline);
// The same, for a figure whose goal is an allowance beyond its baseline: the table shows the
// difference ("+3.10 ms") where the others show a ratio.
void compareBeyond(const QString &figure, const QString &project, const QString &baseline);

// The main function of every benchmark program: a private home, the app object, then
// `registerAll` (which may use the app object), the benchmarks and the comparison table. Lines
// "RESULT|figure|project|baseline|ratio" are for tools/bench.sh.
int runBenchmarks(int argc, char **argv, void (*registerAll)());

} // namespace bench
