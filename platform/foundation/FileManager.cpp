#include "platform/foundation/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that a delayed write may only show here.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

bool writeAll(int fd, const char *data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= n;
  }
  return true;
}

// How long a writer waits for another process's write into the same folder to end: a write takes
// milliseconds, unless that disk hangs.
constexpr std::chrono::seconds kTurnWait{2};
// How many temporary files a writer makes before it gives up, when a clean-up keeps taking them.
constexpr int kAttempts = 3;

// "step: reason", the reason in English whatever the locale.
QString describe(const char *step, int error) {
  const char *reason = strerrordesc_np(error);
  return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromUtf8(reason ? reason : "unknown error"));
}

bool sameFile(int fd, const char *path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

enum class Turn { Held, NoLocks, TimedOut };

// Waits for this process's turn to write into the folder.
Turn takeTurn(int folder) {
  const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
  std::chrono::microseconds pause{100};
  for (;;) {
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0)
      return Turn::Held;
    if (errno == EINTR)
      continue;
    // NFS, for one, locks only files open for writing; the writers then go in rename order.
    if (errno != EWOULDBLOCK)
      return Turn::NoLocks;
    if (std::chrono::steady_clock::now() >= deadline)
      return Turn::TimedOut;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds{10000});
  }
}

enum class Attempt { Done, Again, Failed };

// One temporary file, written and renamed over the target. Again: a clean-up removed the
// temporary file before its lock was taken.
Attempt writeThroughTemporaryFile(const QByteArray &data, const QByteArray &folder, const QByteArray &target,
                                  const QByteArray &fileName, QString *failure) {
  const auto fail = [failure](const char *step, int error) {
    if (failure)
      *failure = describe(step, error);
    return Attempt::Failed;
  };
  // A hidden name beside the target, so the rename stays within one file system.
  QByteArray temporary = folder + '/' + '.' + fileName + ".XXXXXX";
  // mkostemp creates the file 0600 with O_EXCL: never through a link, never readable by others.
  Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0)
    return fail("could not create a temporary file", errno);
  // Held until the rename, so that a clean-up leaves the file alone. A clean-up that opened the
  // name first holds it, or has removed it: then the name is no longer this file's.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return Attempt::Again;
  if (!sameFile(fd.get(), temporary.constData()))
    return Attempt::Again;
  const char *step = nullptr;
  if (::fchmod(fd.get(), 0600) != 0)
    step = "could not make the temporary file private";
  else if (!writeAll(fd.get(), data.constData(), data.size()))
    step = "could not write the temporary file";
  else if (::fsync(fd.get()) != 0)
    step = "could not flush the temporary file to disk";
  else if (::rename(temporary.constData(), target.constData()) != 0)
    step = "could not rename the temporary file over it";
  if (step) {
    const int error = errno;
    ::unlink(temporary.constData());
    return fail(step, error);
  }
  // Written and flushed already: closing can report nothing new about the content.
  fd.close();
  return Attempt::Done;
}

} // namespace

QString FileManager::homeDirectory() { return QDir::homePath(); }

QString FileManager::applicationSupportDirectory() {
  // The desktop's own data folder, which a fresh account may not have yet: made as the XDG rules
  // ask, for the user alone. Folders inside it stay the caller's business.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!folder.isEmpty() && !fileExistsAtPath(folder) && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return folder;
}

void FileManager::removeStaleTemporaryFiles(const QString &path) {
  const QFileInfo target(path);
  // The names writeDataAtomically gives its temporary files: ".<name>." and six characters.
  // Matched by hand: a name filter is a regular expression inside Qt, whose compiler alone
  // touched half a megabyte of code pages at every start.
  const QString prefix = QLatin1Char('.') + target.fileName() + QLatin1Char('.');
  const QDir folder = target.dir();
  for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
      continue;
    const QByteArray file = QFile::encodeName(folder.filePath(name));
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0)
      continue;
    if (S_ISLNK(st.st_mode)) {
      ::unlink(file.constData());
      continue;
    }
    // Writable, as some file systems lock only such files.
    Descriptor fd(::open(file.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file whose lock is held belongs to a writer at work; one that cannot be locked at all is
    // left too, as nothing tells whether its writer is alive.
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    // The name may have moved on since it was opened (renamed over the target by its writer):
    // only the very file locked goes.
    if (sameFile(fd.get(), file.constData()))
      ::unlink(file.constData());
  }
}

bool FileManager::fileExistsAtPath(const QString &path, bool *isDirectory) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0)
    return false;
  if (isDirectory)
    *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::createDirectoryIfNothingExists(const QString &path) {
  bool isDirectory = false;
  if (fileExistsAtPath(path, &isDirectory))
    return isDirectory;
  // Only this last folder: a missing parent means no folder.
  const QByteArray native = QFile::encodeName(path);
  if (mkdir(native.constData(), 0700) != 0)
    return false;
  // The umask may only take bits away; make the access exactly the user's.
  ::chmod(native.constData(), 0700);
  return true;
}

std::optional<QByteArray> FileManager::contentsAtPath(const QString &path, qint64 maxSize) {
  // Not blocking: a pipe at the path must not hang the caller.
  Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSize)
    return std::nullopt;
  // Sized by the file, not by the bound: a reader may keep the buffer (the catalogue does), and a
  // bound-sized one left megabytes mapped for a file of a few kilobytes. A file that grows while it
  // is read, or tells no size (as /proc's do), makes the buffer grow, to one byte past the bound to
  // notice it is too large.
  QByteArray data(qsizetype(std::min<qint64>(st.st_size, maxSize) + 1), Qt::Uninitialized);
  qint64 total = 0;
  while (total <= maxSize) {
    if (total == data.size())
      data.resize(qsizetype(std::min<qint64>(maxSize + 1, std::max<qint64>(2 * total, 4096))));
    const ssize_t n = ::read(fd.get(), data.data() + total, size_t(data.size() - total));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      break;
    total += n;
  }
  if (total > maxSize)
    return std::nullopt;
  data.truncate(qsizetype(total));
  return data;
}

bool FileManager::writeDataAtomically(const QByteArray &data, const QString &path, QString *failure) {
  const QFileInfo target(path);
  const QByteArray folderPath = QFile::encodeName(target.path());
  const auto fail = [failure](const QString &why) {
    if (failure)
      *failure = why;
    return false;
  };
  Descriptor folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0)
    return fail(describe("could not open its folder", errno));
  // Released when the folder is closed, after it is flushed.
  if (takeTurn(folder.get()) == Turn::TimedOut)
    return fail(QStringLiteral("another process kept its folder locked"));
  Attempt attempt = Attempt::Again;
  for (int i = 0; i < kAttempts && attempt == Attempt::Again; ++i)
    attempt = writeThroughTemporaryFile(data, folderPath, QFile::encodeName(path), QFile::encodeName(target.fileName()),
                                        failure);
  if (attempt == Attempt::Again)
    return fail(QStringLiteral("another process kept removing its temporary files"));
  if (attempt == Attempt::Failed)
    return false;
  // Some file systems cannot flush a folder; the rename has happened all the same.
  if (::fsync(folder.get()) != 0 && errno != EINVAL)
    return fail(describe("could not flush its folder to disk", errno));
  return true;
}

} // namespace platform
