#include "platform/foundation/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

bool syncFolder(const QByteArray &folder) {
  Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0)
    return false;
  // Some file systems cannot flush a folder; the rename has happened all the same.
  return ::fsync(dir.get()) == 0 || errno == EINVAL;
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
  const QString pattern = QLatin1Char('.') + target.fileName() + QStringLiteral(".??????");
  const QDir folder = target.dir();
  for (const QString &name : folder.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
    QFile::remove(folder.filePath(name));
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
  // The file may grow while it is read: read one byte past the bound to notice.
  QByteArray data(qsizetype(maxSize + 1), Qt::Uninitialized);
  qint64 total = 0;
  while (total <= maxSize) {
    const ssize_t n = ::read(fd.get(), data.data() + total, size_t(maxSize + 1 - total));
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

bool FileManager::writeDataAtomically(const QByteArray &data, const QString &path) {
  const QFileInfo target(path);
  const QByteArray folder = QFile::encodeName(target.path());
  // A hidden name beside the target, so the rename stays within one file system.
  QByteArray temporary = folder + '/' + '.' + QFile::encodeName(target.fileName()) + ".XXXXXX";
  // mkostemp creates the file 0600 with O_EXCL: never through a link, never readable by others.
  Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0)
    return false;
  const bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), data.constData(), data.size()) &&
                       ::fsync(fd.get()) == 0 && fd.close() &&
                       ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
  if (!written) {
    ::unlink(temporary.constData());
    return false;
  }
  return syncFolder(folder);
}

} // namespace platform
