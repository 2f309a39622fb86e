// Races saves of the options file against start-ups and SIGKILLs, and checks after every
// acknowledged save and at random moments that the file is whole, holds a code that was written,
// and holds no save older than one already acknowledged.
//
//   save-stress [--saves N] [--writers W] [--seed S]   races N saves (1000) from W writers (4)
//   save-stress --writer PATH NAME                      (a writer: saves NAME-<n> for each n read)
//   save-stress --start PATH STATS                      (a start-up: clean-up and read)
//
// Writers and start-ups run the app's own code: the property list written atomically, and the
// clean-up and read of start-up. Half of them run with one runtime folder and half with another,
// as two sessions of one home that do not see each other.
//
// "Older" is what an observer outside the processes can tell: save A is older than save B when A
// was acknowledged (or its writer seen dead) before B was asked for. Saves that overlap in time
// are ordered by the writers' lock on the folder, which no observer sees; either may be in the
// file then. A save that fails counts as lost.

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::MutableDictionary;

namespace {

const QString kCodeKey = QStringLiteral("freeboxcode");
constexpr qint64 kMaxFileSize = 1 << 20;

std::unique_ptr<MutableDictionary> optionsWithCode(const QString &code) {
  auto options = std::make_unique<MutableDictionary>();
  options->setString(kCodeKey, code);
  options->setInteger(QStringLiteral("version"), 100);
  // A larger file takes longer to write: more kills land inside a write.
  options->setString(QStringLiteral("padding"), QString(16384, QLatin1Char('p')));
  return options;
}

bool writeLine(int fd, const QByteArray &line) {
  return ::write(fd, line.constData(), size_t(line.size())) == line.size();
}

int runWriter(const QString &path, const QString &name) {
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    const long n = strtol(line, nullptr, 10);
    QString failure;
    const bool saved = optionsWithCode(name + QLatin1Char('-') + QString::number(n))->writeToFile(path, true, &failure);
    const QByteArray answer = saved ? "A " + QByteArray::number(qlonglong(n)) + '\n'
                                    : "F " + QByteArray::number(qlonglong(n)) + ' ' + failure.toUtf8() + '\n';
    if (!writeLine(STDOUT_FILENO, answer))
      return 1;
  }
  return 0;
}

QStringList temporaryFiles(const QString &path) {
  const QFileInfo target(path);
  return target.dir().entryList({QLatin1Char('.') + target.fileName() + QStringLiteral(".??????")},
                                QDir::Files | QDir::Hidden | QDir::System);
}

// What start-up does with the file: clean-up, then read. Exit 3 when the file read is not whole.
int runStart(const QString &path, const QString &stats) {
  const qsizetype before = temporaryFiles(path).size();
  platform::FileManager::removeStaleTemporaryFiles(path);
  const qsizetype after = temporaryFiles(path).size();
  const auto options = MutableDictionary::dictionaryWithContentsOfFile(path);
  const int fd = ::open(QFile::encodeName(stats).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    writeLine(fd, QByteArray::number(before) + ' ' + QByteArray::number(after) + '\n');
    ::close(fd);
  }
  return options && options->stringForKey(kCodeKey) ? 0 : 3;
}

struct Save {
  long requestedAt = 0;
  long doneAt = -1; // acknowledged, or its writer seen dead; -1 while in flight
  bool acknowledged = false;
};

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1; // the writer's stdin and stdout
  QString name;
  QByteArray pending; // output not yet a whole line
  std::optional<long> inFlight;
};

pid_t spawn(const std::vector<std::string> &args, const QByteArray &runtimeDir, int *in, int *out) {
  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  if (in && pipe2(toChild, O_CLOEXEC) != 0)
    return -1;
  if (out && pipe2(fromChild, O_CLOEXEC) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (in)
      dup2(toChild[0], STDIN_FILENO);
    if (out)
      dup2(fromChild[1], STDOUT_FILENO);
    setenv("XDG_RUNTIME_DIR", runtimeDir.constData(), 1);
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  if (in) {
    ::close(toChild[0]);
    *in = toChild[1];
  }
  if (out) {
    ::close(fromChild[1]);
    *out = fromChild[0];
  }
  return pid;
}

class Stress {
public:
  Stress(long saves, int writers, unsigned seed) : saves_(saves), random_(seed), writers_(size_t(writers)) {}
  // After a failure, no process may still write into the folder being removed.
  ~Stress() {
    for (const Child &w : writers_)
      if (w.pid > 0 && ::kill(w.pid, SIGKILL) == 0)
        waitpid(w.pid, nullptr, 0);
    for (const pid_t pid : starters_)
      if (::kill(pid, SIGKILL) == 0)
        waitpid(pid, nullptr, 0);
  }
  Stress(const Stress &) = delete;
  Stress &operator=(const Stress &) = delete;

  int run() {
    if (!dir_.isValid())
      return fail("no temporary folder");
    const QString folder = dir_.filePath(QStringLiteral("Lumitack"));
    platform::FileManager::createDirectoryIfNothingExists(folder);
    path_ = folder + QStringLiteral("/useroptions");
    stats_ = dir_.filePath(QStringLiteral("starts"));
    for (const char *name : {"run-a", "run-b"}) {
      runtimeDirs_.push_back(QFile::encodeName(dir_.filePath(QLatin1String(name))));
      QDir().mkpath(QFile::decodeName(runtimeDirs_.back()));
    }
    QString failure;
    if (!optionsWithCode(QStringLiteral("initial"))->writeToFile(path_, true, &failure))
      return fail("the first file could not be written: " + failure.toStdString());
    saveOf_.insert(QStringLiteral("initial"), Save{0, 0, true});
    for (size_t i = 0; i < writers_.size(); ++i)
      if (!startWriter(i))
        return fail("a writer could not be started");

    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> killDelayUs(0, 3000);
    // One save in seven or so is killed, at a random moment after it was asked for: waiting for
    // its turn, writing, renaming, or answering.
    struct Kill {
      size_t writer;
      long save;
      std::chrono::steady_clock::time_point at;
    };
    std::optional<Kill> kill;
    while (requested_ < saves_ || busyWriters() > 0) {
      for (size_t i = 0; i < writers_.size(); ++i) {
        if (writers_[i].inFlight || requested_ >= saves_ || chance(random_) >= 0.7)
          continue;
        if (!request(i))
          return fail("a writer stopped reading");
        if (!kill && chance(random_) < 0.15)
          kill = Kill{i, *writers_[i].inFlight,
                      std::chrono::steady_clock::now() + std::chrono::microseconds(killDelayUs(random_))};
      }
      if (starters_.size() < 3 && chance(random_) < 0.3)
        startStarter();
      if (!readWriters(kill ? kill->at : std::chrono::steady_clock::now() + std::chrono::milliseconds(2)))
        return 1;
      if (kill && std::chrono::steady_clock::now() >= kill->at) {
        if (writers_[kill->writer].inFlight == kill->save)
          killWriter(kill->writer);
        kill.reset();
      }
      if (!reapStarters(false) || (chance(random_) < 0.2 && !checkFile()))
        return 1;
    }
    return finish();
  }

private:
  int fail(const std::string &why) {
    fprintf(stderr, "save-stress: FAILED: %s\n", why.c_str());
    return 1;
  }

  long busyWriters() const {
    long n = 0;
    for (const Child &w : writers_)
      n += w.inFlight ? 1 : 0;
    return n;
  }

  bool startWriter(size_t i) {
    Child &w = writers_[i];
    w = Child{};
    w.name = QStringLiteral("w%1.%2").arg(i).arg(generation_++);
    w.pid = spawn({"save-stress", "--writer", path_.toStdString(), w.name.toStdString()}, runtimeDirs_[i % 2], &w.in,
                  &w.out);
    return w.pid > 0;
  }

  bool request(size_t i) {
    Child &w = writers_[i];
    const long n = long(requested_++);
    w.inFlight = n;
    saveOf_.insert(w.name + QLatin1Char('-') + QString::number(n), Save{++tick_, -1, false});
    return writeLine(w.in, QByteArray::number(qlonglong(n)) + '\n');
  }

  void startStarter() {
    const pid_t pid = spawn({"save-stress", "--start", path_.toStdString(), stats_.toStdString()},
                            runtimeDirs_[size_t(starts_) % 2], nullptr, nullptr);
    if (pid > 0) {
      starters_.push_back(pid);
      ++starts_;
    }
  }

  bool reapStarters(bool wait) {
    for (auto it = starters_.begin(); it != starters_.end();) {
      int status = 0;
      const pid_t r = waitpid(*it, &status, wait ? 0 : WNOHANG);
      if (r == 0) {
        ++it;
        continue;
      }
      if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("a start-up did not read a whole file (status " + std::to_string(status) + ")");
        return false;
      }
      it = starters_.erase(it);
    }
    return true;
  }

  void killWriter(size_t i) {
    Child &w = writers_[i];
    ::kill(w.pid, SIGKILL);
    waitpid(w.pid, nullptr, 0);
    ::close(w.in);
    ::close(w.out);
    saveOf_[w.name + QLatin1Char('-') + QString::number(*w.inFlight)].doneAt = ++tick_;
    ++kills_;
    countLeftBehind();
    startWriter(i);
  }

  // A temporary file that no writer holds any more was left by a kill inside a write.
  void countLeftBehind() {
    const QString folder = QFileInfo(path_).path();
    for (const QString &name : temporaryFiles(path_)) {
      if (leftBehind_.contains(name))
        continue;
      const int fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), O_RDWR | O_CLOEXEC);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        leftBehind_.insert(name);
      if (fd >= 0)
        ::close(fd);
    }
  }

  // Reads what the writers answered until the deadline or the first answers.
  bool readWriters(std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> fds;
    for (const Child &w : writers_)
      fds.push_back({w.out, POLLIN, 0});
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (poll(fds.data(), fds.size(), int(std::max<long>(0, long(left.count())))) < 0)
      return true;
    for (size_t i = 0; i < writers_.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP)))
        continue;
      Child &w = writers_[i];
      char buffer[256];
      const ssize_t n = ::read(w.out, buffer, sizeof buffer);
      if (n <= 0) {
        fail("writer " + w.name.toStdString() + " ended by itself");
        return false;
      }
      w.pending.append(buffer, n);
      for (qsizetype end; (end = w.pending.indexOf('\n')) >= 0;) {
        const QByteArray line = w.pending.left(end);
        w.pending.remove(0, end + 1);
        const QList<QByteArray> parts = line.split(' ');
        const QString code = w.name + QLatin1Char('-') + QString::fromLatin1(parts.value(1));
        if (!line.startsWith("A ") || !saveOf_.contains(code)) {
          fail("save " + code.toStdString() + " lost: " + line.toStdString());
          return false;
        }
        Save &save = saveOf_[code];
        save.doneAt = ++tick_;
        save.acknowledged = true;
        latestAcknowledgedRequest_ = std::max(latestAcknowledgedRequest_, save.requestedAt);
        ++acknowledged_;
        w.inFlight.reset();
        if (!checkFile())
          return false;
      }
    }
    return true;
  }

  bool checkFile() {
    ++tick_;
    ++checks_;
    const std::optional<QByteArray> data = platform::FileManager::contentsAtPath(path_, kMaxFileSize);
    if (!data) {
      fail("the options file is missing");
      return false;
    }
    const auto options = MutableDictionary::fromData(*data);
    if (!options || options->xmlData() != *data) {
      fail("the options file is not whole");
      return false;
    }
    const QString code = options->stringForKey(kCodeKey).value_or(QString());
    const auto it = saveOf_.constFind(code);
    if (it == saveOf_.constEnd()) {
      fail("the options file holds a code never written: " + code.toStdString());
      return false;
    }
    // Every save acknowledged so far was renamed before this read; a save done before the latest
    // of them was asked for must have been replaced.
    if (it->doneAt >= 0 && it->doneAt < latestAcknowledgedRequest_) {
      fail("the options file holds " + code.toStdString() + ", older than a save already acknowledged");
      return false;
    }
    return true;
  }

  int finish() {
    for (Child &w : writers_) {
      ::close(w.in);
      waitpid(w.pid, nullptr, 0);
      ::close(w.out);
      w.pid = -1;
    }
    if (!reapStarters(true) || !checkFile())
      return 1;
    // With no writer left, start-up removes every temporary file.
    if (runStart(path_, stats_) != 0 || !temporaryFiles(path_).isEmpty())
      return fail("temporary files are left after a start-up with no writer: " +
                  temporaryFiles(path_).join(QLatin1Char(' ')).toStdString());
    long seen = 0, kept = 0;
    QFile stats(stats_);
    if (stats.open(QIODevice::ReadOnly))
      for (const QByteArray &line : stats.readAll().split('\n'))
        if (!line.isEmpty()) {
          seen += line.split(' ').value(0).toLong();
          kept += line.split(' ').value(1).toLong();
        }
    printf("save-stress: %ld saves asked for, %ld acknowledged, %ld writers killed during a save (at least %lld inside "
           "its "
           "write, leaving a temporary file), %ld start-ups "
           "(%ld temporary files before their clean-up, %ld after it), %ld checks of the file: no save lost, "
           "no acknowledged save replaced by an older one\n",
           requested_, acknowledged_, kills_, qlonglong(leftBehind_.size()), starts_, seen, kept, checks_);
    return 0;
  }

  long saves_;
  std::mt19937 random_;
  std::vector<Child> writers_;
  std::vector<pid_t> starters_;
  std::vector<QByteArray> runtimeDirs_;
  QTemporaryDir dir_;
  QString path_, stats_;
  QHash<QString, Save> saveOf_;
  QSet<QString> leftBehind_;
  long tick_ = 0, latestAcknowledgedRequest_ = 0;
  long requested_ = 0, acknowledged_ = 0, kills_ = 0, starts_ = 0, checks_ = 0, generation_ = 0;
};

} // namespace

int main(int argc, char **argv) {
  // A writer killed between two answers must not take the driver with it.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--writer")
    return runWriter(QString::fromStdString(args[1]), QString::fromStdString(args[2]));
  if (args.size() == 3 && args[0] == "--start")
    return runStart(QString::fromStdString(args[1]), QString::fromStdString(args[2]));
  long saves = 1000;
  int writers = 4;
  unsigned seed = unsigned(std::random_device{}());
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--saves")
      saves = std::stol(args[i + 1]);
    else if (args[i] == "--writers")
      writers = std::stoi(args[i + 1]);
    else if (args[i] == "--seed")
      seed = unsigned(std::stoul(args[i + 1]));
    else {
      fprintf(stderr, "usage: save-stress [--saves N] [--writers W] [--seed S]\n");
      return 2;
    }
  }
  if (args.size() % 2 != 0 || saves < 1 || writers < 1) {
    fprintf(stderr, "usage: save-stress [--saves N] [--writers W] [--seed S]\n");
    return 2;
  }
  printf("save-stress: seed %u\n", seed);
  fflush(stdout);
  return Stress(saves, writers, seed).run();
}
