#include "platform/desktop/CommandLine.h"

#include "platform/foundation/Log.h"

#include <QCommandLineParser>

#include <cstdio>

namespace platform {
namespace {

// The man page lists the same options and files; change both together.
const char kUsage[] = R"(Usage: lumitack-remote [OPTION]
A remote control for a Freebox TV set-top box, in the system tray.
Without an option, the app starts and puts its icon in the desktop's tray.

Options:
  -h, --help     show this help and exit
  -v, --version  show the name and version and exit
)";

const char kFiles[] = R"(
Files:
  ~/.local/share/Lumitack/useroptions
      your options (the remote code), readable by you only;
      under $XDG_DATA_HOME/Lumitack/ when XDG_DATA_HOME is set
  The log: the system log, identity lumitack-remote
      (journalctl -t lumitack-remote), and stderr

See lumitack-remote(1).
)";

void write(std::FILE *stream, const QString &text) {
  if (text.isEmpty())
    return;
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

} // namespace

QString programName() { return QStringLiteral("lumitack-remote"); }

QString programVersion() { return QStringLiteral(LUMITACK_VERSION); }

bool displayMissing(const EnvironmentLookup &env) {
  if (!env("DISPLAY").isEmpty() || !env("WAYLAND_DISPLAY").isEmpty())
    return false;
  // Unset, Qt takes xcb. Otherwise it is a list of plugins tried in turn, each with its options
  // after a colon; any plugin but xcb and wayland (offscreen, minimal, vnc, eglfs...) works
  // without a display server, so Qt gets to try it.
  const QString platforms = env("QT_QPA_PLATFORM");
  for (const QString &entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString plugin = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    if (!plugin.isEmpty() && !plugin.startsWith(QLatin1String("xcb")) && !plugin.startsWith(QLatin1String("wayland")))
      return false;
  }
  return true;
}

CommandLineOutcome decideCommandLine(const QStringList &arguments, const EnvironmentLookup &env) {
  QCommandLineParser parser;
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
  parser.addOption(help);
  parser.addOption(version);
  const QString usage = QString::fromUtf8(kUsage);

  QString error;
  if (!parser.parse(arguments))
    error = parser.errorText();
  else if (!parser.positionalArguments().isEmpty())
    error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
  if (!error.isEmpty())
    return {2, QString(), QStringLiteral("Bad command line: ") + error, usage};
  if (parser.isSet(help))
    return {0, usage + QString::fromUtf8(kFiles), QString(), QString()};
  if (parser.isSet(version))
    return {0, programName() + QLatin1Char(' ') + programVersion() + QLatin1Char('\n'), QString(), QString()};
  if (displayMissing(env))
    return {1, QString(),
            QStringLiteral("Cannot start: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start the app "
                           "from a desktop session"),
            QString()};
  return {};
}

std::optional<int> handleCommandLine(int argc, char **argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  const CommandLineOutcome outcome =
      decideCommandLine(arguments, [](const char *name) { return qEnvironmentVariable(name); });
  write(stdout, outcome.out);
  // The argument goes in as text to escape, so that it cannot split or forge a log line.
  if (!outcome.logLine.isEmpty())
    log("%@", outcome.logLine);
  write(stderr, outcome.err);
  return outcome.exitStatus;
}

} // namespace platform
