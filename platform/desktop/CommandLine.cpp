#include "platform/desktop/CommandLine.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace platform {
namespace {

// The man page lists the same options and files; change both together. Translated with the
// app's own translation, loaded here without the Qt application; the log line stays English.
const char kUsage[] =
    QT_TRANSLATE_NOOP("CommandLine", "Usage: lumitack-remote [OPTION]\n"
                                     "A remote control for a Freebox TV set-top box, in the system tray.\n"
                                     "Without an option, the app starts and puts its icon in the desktop's tray.\n"
                                     "\n"
                                     "Options:\n"
                                     "  -h, --help     show this help and exit\n"
                                     "  -v, --version  show the name and version and exit\n");

const char kFiles[] =
    QT_TRANSLATE_NOOP("CommandLine", "\n"
                                     "Files:\n"
                                     "  ~/.local/share/Lumitack/useroptions\n"
                                     "      your options (the remote code), readable by you only;\n"
                                     "      under $XDG_DATA_HOME/Lumitack/ when XDG_DATA_HOME is set\n"
                                     "  The log: the system log, identity lumitack-remote\n"
                                     "      (journalctl -t lumitack-remote), and stderr\n"
                                     "\n"
                                     "See lumitack-remote(1).\n");

QString translated(const QTranslator *translator, const char *text) {
  const QString t = translator ? translator->translate("CommandLine", text) : QString();
  return t.isEmpty() ? QString::fromUtf8(text) : t;
}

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

CommandLineOutcome decideCommandLine(const QStringList &arguments, const EnvironmentLookup &env,
                                     const QTranslator *translator) {
  QCommandLineParser parser;
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
  parser.addOption(help);
  parser.addOption(version);
  const QString usage = translated(translator, kUsage);

  QString error;
  if (!parser.parse(arguments))
    error = parser.errorText();
  else if (!parser.positionalArguments().isEmpty())
    error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
  if (!error.isEmpty())
    return {2, QString(), QStringLiteral("Bad command line: ") + error, usage};
  if (parser.isSet(help))
    return {0, usage + translated(translator, kFiles), QString(), QString()};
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
  // Only an argument brings text for the user: a plain start reads no translation here.
  const std::unique_ptr<QTranslator> translator =
      argc > 1 ? loadAppTranslation(Bundle::forExecutable(), QLocale::system()) : nullptr;
  const CommandLineOutcome outcome = decideCommandLine(
      arguments, [](const char *name) { return qEnvironmentVariable(name); }, translator.get());
  write(stdout, outcome.out);
  // The argument goes in as text to escape, so that it cannot split or forge a log line.
  if (!outcome.logLine.isEmpty())
    log("%@", outcome.logLine);
  write(stderr, outcome.err);
  return outcome.exitStatus;
}

} // namespace platform
