// Saves on a full disk and on a read-only one. These need mounts of their own: the test program
// runs each test again inside a new mount namespace, where it mounts a small tmpfs over the options
// folder. Root needs only the mount namespace (unshare -m, which works inside a chroot too, as in
// CI's fresh machine); anyone else gets a user namespace with it (unshare -rm). Where neither can
// be made, they are skipped.

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/core/TestFiles.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

using testing_support::contents;
using testing_support::Controller;
using testing_support::entries;
using testing_support::modeOf;

namespace {

constexpr char kInsideVariable[] = "LUMITACK_TEST_IN_MOUNT_NAMESPACE";

bool insideMountNamespace() { return qEnvironmentVariableIsSet(kInsideVariable); }

struct Outside {
  bool skipped = false;
  bool passed = false;
  std::string output;
};

// Runs the current test again, alone, inside a mount namespace of its own.
Outside runInsideMountNamespace() {
  const QString unshareOptions = geteuid() == 0 ? QStringLiteral("-m") : QStringLiteral("-rm");
  QProcess probe;
  probe.setProcessChannelMode(QProcess::MergedChannels);
  probe.start(QStringLiteral("unshare"), {unshareOptions, QStringLiteral("true")});
  if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
    return {true, false,
            "no mount namespace can be made here (unshare " + unshareOptions.toStdString() + " true: " +
                (probe.error() == QProcess::FailedToStart ? std::string("unshare is missing")
                                                          : probe.readAll().trimmed().toStdString()) +
                "); the full and read-only disk cases need one to mount a tmpfs"};
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  QProcess inside;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QLatin1String(kInsideVariable), QStringLiteral("1"));
  inside.setProcessEnvironment(environment);
  inside.setProcessChannelMode(QProcess::MergedChannels);
  inside.start(QStringLiteral("unshare"),
               {unshareOptions, QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                QStringLiteral("--gtest_filter=%1.%2")
                    .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
  const bool finished = inside.waitForFinished(120000);
  const QByteArray output = inside.readAll();
  // A filter that matched nothing would pass too.
  return {false,
          finished && inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0 &&
              output.contains("[  PASSED  ] 1 test."),
          output.toStdString()};
}

QString optionsFolder() { return platform::FileManager::applicationSupportDirectory() + QStringLiteral("/Lumitack"); }
QString optionsFile() { return optionsFolder() + QStringLiteral("/useroptions"); }
QLineEdit *codeField(Controller &ctl) { return static_cast<QLineEdit *>(ctl->freeboxCodeTextEdit()->qtWidget()); }

std::optional<QString> storedCode() {
  const auto stored = platform::MutableDictionary::dictionaryWithContentsOfFile(optionsFile());
  return stored ? stored->stringForKey(QStringLiteral("freeboxcode")) : std::nullopt;
}

// Fills the file system with one file's data, or with empty files until no inode is left.
void fill(const QString &folder, bool inodes) {
  for (int i = 0;; ++i) {
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler%1").arg(i)).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      return;
    }
    if (!inodes) {
      const QByteArray block(4096, 'f');
      while (::write(fd, block.constData(), size_t(block.size())) > 0) {
      }
      ASSERT_EQ(errno, ENOSPC);
      ::close(fd);
      return;
    }
    ::close(fd);
  }
}

void emptyOut(const QString &folder) {
  for (const QString &name : QDir(folder).entryList({QStringLiteral("filler*")}, QDir::Files))
    QFile::remove(folder + QLatin1Char('/') + name);
}

void remount(const QString &folder, unsigned long flags) {
  ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | flags, nullptr), 0)
      << strerror(errno);
}

// What was logged about the options file, one line each.
std::string fileLines(const Controller &ctl) {
  return ctl.log.lines.filter(QStringLiteral("Options file")).join(QLatin1Char('\n')).toStdString();
}

// The tmpfs over the options folder goes before the home that holds it.
struct Unmount {
  ~Unmount() { ::umount2(QFile::encodeName(optionsFolder()).constData(), MNT_DETACH); }
};

// A save that cannot be written leaves the last good file as it was and logs one line, however
// many keys are typed; once there is room again, the next key saves and says so.
TEST(OptionsDisk, ASaveOnAFullOrReadOnlyDiskKeepsTheLastFileAndTheNextKeyAfterwardsSaves) {
  if (!insideMountNamespace()) {
    const Outside outside = runInsideMountNamespace();
    if (outside.skipped)
      GTEST_SKIP() << outside.output;
    EXPECT_TRUE(outside.passed) << outside.output;
    return;
  }
  const struct {
    const char *name;
    const char *mountOptions;
    std::function<void()> makeItFail, makeRoom;
    const char *why;
  } cases[] = {
      {"the disk is full", "size=256k", [] { fill(optionsFolder(), false); }, [] { emptyOut(optionsFolder()); },
       "could not write the temporary file: No space left on device"},
      {"no file can be made", "nr_inodes=8", [] { fill(optionsFolder(), true); }, [] { emptyOut(optionsFolder()); },
       "could not create a temporary file: No space left on device"},
      {"the disk is read-only", "size=256k", [] { remount(optionsFolder(), MS_RDONLY); },
       [] { remount(optionsFolder(), 0); }, "could not create a temporary file: Read-only file system"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const char *options = c.mountOptions;
    Controller ctl([options](testing_support::BundleCopy &) {
      ASSERT_TRUE(QDir().mkpath(optionsFolder()));
      ASSERT_EQ(::mount("tmpfs", QFile::encodeName(optionsFolder()).constData(), "tmpfs", 0,
                        (QByteArray(options) + ",mode=0700").constData()),
                0)
          << strerror(errno);
      platform::MutableDictionary old;
      old.setString(QStringLiteral("freeboxcode"), QStringLiteral("old"));
      ASSERT_TRUE(old.writeToFile(optionsFile(), true));
    });
    Unmount unmount;
    ASSERT_EQ(ctl->freeboxCodeTextEdit()->stringValue(), QStringLiteral("old"));
    const QByteArray lastGood = contents(optionsFile());
    c.makeItFail();
    ctl->buttonOptions(nullptr);
    ctl.log.lines.clear();

    QTest::keyClicks(codeField(ctl), QStringLiteral("123"));
    EXPECT_EQ(contents(optionsFile()), lastGood);
    EXPECT_EQ(entries(optionsFolder()).filter(QStringLiteral("useroptions")),
              QStringList{QStringLiteral("useroptions")})
        << "no temporary file is left";
    EXPECT_EQ(fileLines(ctl), QStringLiteral("Options file %1 not saved, the last one saved is kept: %2")
                                  .arg(optionsFile(), QLatin1String(c.why))
                                  .toStdString())
        << "one line for three keys";

    c.makeRoom();
    ctl.log.lines.clear();
    QTest::keyClick(codeField(ctl), Qt::Key_4);
    EXPECT_EQ(storedCode(), QStringLiteral("old1234"));
    EXPECT_EQ(modeOf(optionsFile()), 0600);
    const std::string savedAgain = QStringLiteral("Options file %1 saved again").arg(optionsFile()).toStdString();
    EXPECT_EQ(fileLines(ctl), savedAgain);
    QTest::keyClick(codeField(ctl), Qt::Key_5);
    EXPECT_EQ(storedCode(), QStringLiteral("old12345"));
    EXPECT_EQ(fileLines(ctl), savedAgain) << "nothing more while saves work";
  }
}

} // namespace
