// Queue drain: 100 keys through the command sender against the fake box on loopback, each
// answered empty; next to curl fetching the same 100 URLs in one process (one kept-alive
// connection) and in 100 processes. Run: tools/bench.sh, or build/bench/drain_bench 2>/dev/null.

#include "bench/BenchSupport.h"
#include "remote/RemoteRequest.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using bench::App;
using bench::BundleCopy;
using bench::FakeBoxProcess;

constexpr int kKeys = 100;
const QString kCode = QStringLiteral("1234");

// Cycles through the digits, so key 57 is "7" and 100 keys send each digit ten times.
QString keyAt(int i) { return QString::number(i % 10); }

// Counts the sender's empty answers and passes every line on to the real log.
class CountingSink final : public platform::LogSink {
public:
  // next_ is declared first and so initialised first: it must fetch the current sink before this
  // one is installed, or write would call itself without end.
  CountingSink() : next_(&platform::logSink()), previous_(platform::setLogSink(this)) {}
  ~CountingSink() override { platform::setLogSink(previous_); }
  void write(const QString &line) override {
    // Matches the whole line exactly, so a change to the sender's wording would fail the check in
    // senderDrain.
    if (line == QLatin1String("Server sent no data"))
      ++emptyAnswers;
    next_->write(line);
  }
  int emptyAnswers = 0;

private:
  platform::LogSink *next_;
  platform::LogSink *previous_;
};

// Counts the empty answers and writes no line.
class QuietCountingSink final : public platform::LogSink {
public:
  QuietCountingSink() : previous_(platform::setLogSink(this)) {}
  ~QuietCountingSink() override { platform::setLogSink(previous_); }
  // Adds 0 or 1. The count depends on lines being delivered, so this sink does not turn them down
  // through wantsLines as NullSink does.
  void write(const QString &line) override { emptyAnswers += line == QLatin1String("Server sent no data"); }
  int emptyAnswers = 0;

private:
  platform::LogSink *previous_;
};

template <class Sink> void senderDrain(benchmark::State &state) {
  FakeBoxProcess box(kCode);
  if (box.host().isEmpty()) {
    state.SkipWithError("the fake box did not start");
    return;
  }
  BundleCopy bundle;
  // The address goes into the bundle, and the bundle is installed, before App starts the
  // controller.
  bundle.setRemoteControlHost(box.host());
  bundle.install();
  App app;
  AppDelegate &ctl = *app.delegate;
  ctl.options()->setString(QStringLiteral("freeboxcode"), kCode);
  // Installed after App is built, so start-up lines do not pass through it, and removed before App
  // is torn down.
  Sink counter;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i)
      ctl.sendFreeboxCommand(keyAt(i));
    // Turns the event loop until no command is current, so each iteration begins with the queue
    // drained. WaitForMoreEvents sleeps between events instead of spinning.
    while (ctl.currentCommand())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Guards the figure against lost or failed keys: 7 iterations must give exactly 700 empty
  // answers.
  if (counter.emptyAnswers != kKeys * int(state.iterations()))
    state.SkipWithError("not every key got an empty answer");
}

// Runs a command with its output thrown away; true when it exits 0.
bool run(const std::vector<std::string> &command) {
  // The pointers refer to the strings in command, which outlive the call; the list must end in a
  // null pointer.
  std::vector<char *> argv;
  for (const std::string &arg : command)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout is discarded, so curl's error messages still reach stderr.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order of the tests matters: after a failed spawn pid may still be 0, and waitpid would
  // then wait for any child in the process group, the box included. A command ended by a signal
  // counts as failed.
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> urls(const QString &host) {
  std::vector<std::string> out;
  for (int i = 0; i < kKeys; ++i)
    out.push_back(remote::remoteControlUrl(host, kCode, keyAt(i)).toStdString());
  return out;
}

// The box starts and the command line is built before the loop, so only curl's own run is timed.
void curlOneProcess(benchmark::State &state) {
  FakeBoxProcess box(kCode);
  std::vector<std::string> command{"curl", "--silent", "--show-error", "--fail"};
  for (const std::string &url : urls(box.host()))
    command.push_back(url);
  for (auto _ : state)
    if (!run(command)) {
      state.SkipWithError("curl failed");
      break;
    }
}

void curlPerKey(benchmark::State &state) {
  FakeBoxProcess box(kCode);
  const std::vector<std::string> all = urls(box.host());
  for (auto _ : state)
    for (const std::string &url : all)
      if (!run({"curl", "--silent", "--show-error", "--fail", url})) {
        state.SkipWithError("curl failed");
        // Leaves both loops at once; a break would end only the inner one.
        return;
      }
}

void registerAll() {
  // Real time is used because much of the work is waiting on another process, which this process's
  // CPU time would miss.
  benchmark::RegisterBenchmark("drain/sender", senderDrain<CountingSink>)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("drain/sender_log_off", senderDrain<QuietCountingSink>)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("drain/curl_one_process", curlOneProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("drain/curl_per_key", curlPerKey)->Unit(benchmark::kMillisecond)->UseRealTime();
  // These names must equal the registered ones exactly, or the row is left out of the table.
  bench::compare(QStringLiteral("queue drain, 100 keys, vs curl in one process"), QStringLiteral("drain/sender"),
                 QStringLiteral("drain/curl_one_process"));
  bench::compare(QStringLiteral("queue drain, 100 keys, log off, vs curl in one process"),
                 QStringLiteral("drain/sender_log_off"), QStringLiteral("drain/curl_one_process"));
  bench::compare(QStringLiteral("queue drain, 100 keys, vs 100 curl runs"), QStringLiteral("drain/sender"),
                 QStringLiteral("drain/curl_per_key"));
}

} // namespace

int main(int argc, char **argv) { return bench::runBenchmarks(argc, argv, registerAll); }
