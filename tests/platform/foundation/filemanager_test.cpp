/*
 * Tests the file operations that saving options rests on, against real files in a temporary folder
 * per case: creating one private folder, bounded reading, atomic replacement and the clean-up of
 * leftover temporary files. Most tests walk a table whose prepare function sets up what stands at
 * the path first. Umask, file size limit, locks and child processes are real too, so the guards
 * put back what they change. The last test stops one writer in the middle of its save to prove
 * that writers take turns.
 */
#include "platform/foundation/FileManager.h"
#include "tests/core/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::FileManager;
using testing_support::contents;
using testing_support::entries;
using testing_support::modeOf;
using testing_support::writeFile;

namespace {

// The result is a temporary, so a constData() taken from it is valid only until the end of the
// full expression, which covers the system call it is passed to.
QByteArray native(const QString &path) { return QFile::encodeName(path); }

// The access bits of what stands at the path itself (-1: nothing).

bool isRegularFile(const QString &path) {
  struct stat st {};
  // lstat looks at the path itself, so a link to a regular file does not count as one.
  return lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The umask belongs to the whole process, so each change is undone at the end of its scope, before
// the next case or test creates files.
class Umask {
public:
  // umask() sets the new mask and returns the previous one, so a single call both applies and
  // remembers.
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

private:
  mode_t old_;
};

struct FolderCase {
  const char *name;
  mode_t umask;
  std::function<void(const QString &path)> prepare;
  bool folderAfter;
  int modeAfter;
};

TEST(FileManager, CreatesOnlyTheLastFolderAndOnlyWhenNothingStandsThere) {
  // The mask of 0777 shows that the access cannot come from mkdir's mode alone: 0700 less 0777
  // would leave 0, yet 0700 is expected. What already stands at the path keeps its own access, and
  // the 0777 of the dangling link is the link's own.
  const FolderCase cases[] = {
      {"nothing there", 022, [](const QString &) {}, true, 0700},
      {"nothing there, an open umask", 0, [](const QString &) {}, true, 0700},
      {"nothing there, a umask that takes everything", 0777, [](const QString &) {}, true, 0700},
      {"a folder with its own access", 022, [](const QString &p) { mkdir(native(p).constData(), 0755); }, true, 0755},
      {"a file", 022, [](const QString &p) { writeFile(p, "x"); }, false, 0644},
      {"a dangling link", 022, [](const QString &p) { QFile::link(p + QStringLiteral(".gone"), p); }, false, 0777},
  };
  for (const FolderCase &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("Lumitack"));
    {
      // The setup runs under a fixed mask, so its 0755 folder really gets 0755. The block ends
      // before the case's own mask is applied.
      Umask mask(022);
      c.prepare(path);
    }
    Umask mask(c.umask);
    EXPECT_EQ(FileManager::createDirectoryIfNothingExists(path), c.folderAfter);
    EXPECT_EQ(QFileInfo(path).isDir(), c.folderAfter);
    EXPECT_EQ(modeOf(path), c.modeAfter);
  }
}

TEST(FileManager, CreatesNoMissingFolderAbove) {
  QTemporaryDir home;
  const QString parent = home.filePath(QStringLiteral("share"));
  EXPECT_FALSE(FileManager::createDirectoryIfNothingExists(parent + QStringLiteral("/Lumitack")));
  EXPECT_FALSE(QFileInfo::exists(parent));
}

TEST(FileManager, ReadsOnlyRegularFilesWithinTheBound) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("file")), pipe = dir.filePath(QStringLiteral("pipe"));
  // Eight bytes, so that a bound of 8 still reads the file and a bound of 7 refuses it: the bound
  // is inclusive.
  writeFile(file, "12345678");
  QFile::link(file, dir.filePath(QStringLiteral("link")));
  // A plain open of a pipe for reading blocks until a writer comes, so a reader that does not
  // guard against it would hang the test.
  ASSERT_EQ(mkfifo(native(pipe).constData(), 0600), 0);
  const struct {
    QString path;
    qint64 maxSize;
    std::optional<QByteArray> read;
  } cases[] = {
      {file, 8, QByteArray("12345678")},
      {file, 7, std::nullopt},
      {dir.filePath(QStringLiteral("link")), 100, QByteArray("12345678")},
      {dir.filePath(QStringLiteral("missing")), 100, std::nullopt},
      {dir.path(), 100, std::nullopt},
      {pipe, 100, std::nullopt}, // without a writer: must not wait for one
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(FileManager::contentsAtPath(c.path, c.maxSize), c.read);
  }
  // A file that tells no size (as /proc's) still reads whole, and one past the bound is refused.
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray expected = maps.readAll();
  ASSERT_GT(expected.size(), 8192) << "long enough to need the buffer to grow twice";
  const std::optional<QByteArray> read = FileManager::contentsAtPath(maps.fileName(), 1 << 20);
  ASSERT_TRUE(read);
  // Only the first line is compared exactly. The process's mappings can change between the two
  // reads, which is also why the sizes may differ a little.
  EXPECT_EQ(read->left(read->indexOf('\n')), expected.left(expected.indexOf('\n')));
  EXPECT_NEAR(double(read->size()), double(expected.size()), 512.0) << "the whole file, not its first read";
  EXPECT_EQ(FileManager::contentsAtPath(maps.fileName(), 100), std::nullopt);
}

struct WriteCase {
  const char *name;
  mode_t umask;
  std::function<void(const QString &path)> prepare;
};

TEST(FileManager, ReplacesTheFileInOneStepAsAPrivateFile) {
  const WriteCase cases[] = {
      {"no file yet", 022, [](const QString &) {}},
      {"no file yet, an open umask", 0, [](const QString &) {}},
      {"a file that others may read", 022,
       [](const QString &p) {
         writeFile(p, "old content, longer than the new");
         chmod(native(p).constData(), 0644);
       }},
      {"a link to a file elsewhere", 022, [](const QString &p) { QFile::link(p + QStringLiteral(".target"), p); }},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("useroptions"));
    const QString target = path + QStringLiteral(".target");
    // Written before prepare, so that the link case points to a real file whose content could be
    // damaged, and every case ends with the same two entries.
    writeFile(target, "kept");
    c.prepare(path);
    Umask mask(c.umask);
    EXPECT_TRUE(FileManager::writeDataAtomically("new", path));
    EXPECT_TRUE(isRegularFile(path)) << "a link is replaced, not followed";
    EXPECT_EQ(contents(path), "new");
    // Holds even with a umask of 0 and over an old file of 0644: the old access is not carried
    // over.
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(contents(target), "kept");
    EXPECT_EQ(entries(dir.path()), QStringList({QStringLiteral("useroptions"), QStringLiteral("useroptions.target")}))
        << "no temporary file is left";
  }
}

// Makes writes to files fail once they pass a size, as on a full disk.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler does, so there is no moment when a long write could
    // kill the process.
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST(FileManager, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const struct {
    const char *name;
    std::function<QString(const QString &folder)> prepare; // gives the path to write
    bool diskFills;
  } cases[] = {
      {"the folder is missing", [](const QString &folder) { return folder + QStringLiteral("/missing/useroptions"); },
       false},
      {"a folder with content stands at the path",
       [](const QString &folder) {
         QDir(folder).mkpath(QStringLiteral("useroptions/inner"));
         return folder + QStringLiteral("/useroptions");
       },
       false},
      {"the disk fills up during the write",
       [](const QString &folder) {
         writeFile(folder + QStringLiteral("/useroptions"), "old, whole");
         return folder + QStringLiteral("/useroptions");
       },
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = c.prepare(dir.path());
    // Taken after prepare, so the setup's own entries are part of what must remain.
    const QStringList before = entries(dir.path());
    const QByteArray oldContent = contents(path);
    std::optional<FileSizeLimit> limit;
    // 64 bytes is less than the 4096 written below, so the write breaks off partway.
    if (c.diskFills)
      limit.emplace(64);
    const bool written = FileManager::writeDataAtomically(QByteArray(4096, 'n'), path);
    // Lifted before the expectations, since the limit covers the whole process and could cut off a
    // failure report that goes to a file.
    limit.reset();
    EXPECT_FALSE(written);
    EXPECT_EQ(contents(path), oldContent);
    EXPECT_EQ(entries(dir.path()), before) << "no temporary file is left";
  }
}

// Start-up's clean-up takes only what no writer holds: a writer at work holds a lock on its
// temporary file, one that was killed holds nothing any more.
TEST(FileManager, CleanUpRemovesOnlyTheTemporaryFilesNoWriterHolds) {
  // A temporary name is a dot, the exact file name, another dot and six characters. Five or seven
  // characters, other letter case or another file's name keep an entry from being removed.
  const struct {
    const char *name;
    const char *file;
    bool held;
    bool removed;
  } cases[] = {
      {"left by a writer that was killed", ".useroptions.a1B2c3", false, true},
      {"held by a writer at work", ".useroptions.a1B2c3", true, false},
      {"a longer name", ".useroptions.a1B2c3d", false, false},
      {"a shorter name", ".useroptions.a1B2c", false, false},
      {"the same name in other letters", ".UserOptions.a1B2c3", false, false},
      {"another file's", ".settings.a1B2c3", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("useroptions"));
    writeFile(path, "saved");
    const QString file = dir.filePath(QLatin1String(c.file));
    writeFile(file, "an older save");
    // A lock of its own open file, as another process's would be.
    const int writer = ::open(native(file).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    if (c.held)
      ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    // The descriptor stays open across this call: closing it would release the lock and turn the
    // held file into a stale one.
    FileManager::removeStaleTemporaryFiles(path);
    ::close(writer);
    EXPECT_EQ(QFileInfo::exists(file), !c.removed);
    EXPECT_EQ(contents(path), "saved");
  }
}

TEST(FileManager, CleanUpRemovesALinkNamedLikeATemporaryFileAndNotWhatItPointsTo) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("useroptions"));
  writeFile(path, "saved");
  // The link points to the saved file itself, so a clean-up that followed it would hit the very
  // content checked below.
  ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral(".useroptions.a1B2c3"))));
  FileManager::removeStaleTemporaryFiles(path);
  EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("useroptions")});
  EXPECT_EQ(contents(path), "saved");
}

// Waits for a child process to end; its exit code, or none when it is still running at the end.
std::optional<int> exitOf(pid_t pid, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  do {
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, so the loop polls about once a
    // millisecond. A child ended by a signal gives 128 plus its number, 137 for SIGKILL. A result
    // also reaps the child, so its pid must not be waited for again.
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// The child leaves through _exit, which skips the exit handlers and stdio buffers it inherited
// from the test process. Its exit code is 0 for a successful write and 1 for a failed one. The
// caller has to reap it.
pid_t writeInChild(const QByteArray &data, const QString &path) {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(FileManager::writeDataAtomically(data, path) ? 0 : 1);
  return pid;
}

// A slow writer A began first; B, asked for while A is still writing, waits for A and lands last.
// Writers that did not take turns would let A's older content replace B's completed save.
TEST(FileManager, AWriterThatBeganLaterWaitsForASlowOneAndLandsAfterIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("useroptions"));
  // Stopped as soon as its temporary file is there, before its 16 MB are written; tried again
  // should it have finished all the same.
  pid_t slow = -1;
  for (int attempt = 0; attempt < 5 && slow < 0; ++attempt) {
    // Written anew for each attempt, because a child that finished has replaced it, and the check
    // below relies on the old content.
    writeFile(path, "old");
    const pid_t child = writeInChild(QByteArray(16 << 20, 'a'), path);
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The second entry is the child's temporary file beside the saved one.
    while (entries(dir.path()).size() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    // Old content together with two entries means that the temporary file exists and has not yet
    // taken the path, so this child is inside its write.
    if (contents(path) == "old" && entries(dir.path()).size() == 2) {
      slow = child;
    } else {
      ::kill(child, SIGKILL);
      // Waits until the killed child is gone, because its lock lasts as long as the process does
      // and the clean-up spares files that are held.
      waitpid(child, nullptr, 0);
      FileManager::removeStaleTemporaryFiles(path);
    }
  }
  ASSERT_GT(slow, 0) << "A was never stopped inside its write";

  const pid_t later = writeInChild("b", path);
  // No result within half a second means B is still running. It has not been reaped, so it can be
  // waited for again below.
  EXPECT_EQ(exitOf(later, std::chrono::milliseconds(500)), std::nullopt) << "B waits while A holds the folder";
  ASSERT_EQ(::kill(slow, SIGCONT), 0);
  // A's save counts as a success although B replaces it straight after.
  EXPECT_EQ(exitOf(slow, std::chrono::seconds(30)), 0);
  EXPECT_EQ(exitOf(later, std::chrono::seconds(30)), 0);
  EXPECT_EQ(contents(path), "b");
  EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("useroptions")});
}

} // namespace
