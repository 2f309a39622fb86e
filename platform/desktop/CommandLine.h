#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

#include <functional>
#include <optional>

namespace platform {

// The program's name and version, as `--version` prints them.
QString programName();
QString programVersion();

// A variable of the environment, or "" when it is not set.
using EnvironmentLookup = std::function<QString(const char *name)>;

// Whether the Qt platform that the environment selects needs a display server and none is named:
// Qt's xcb and wayland plugins abort the process then, with a core dump.
bool displayMissing(const EnvironmentLookup &env);

// What the command line asks for. Decided before the Qt application exists, so that `--help`
// and `--version` work without a display.
struct CommandLineOutcome {
  std::optional<int> exitStatus; // none: start the app
  QString out;                   // for stdout
  QString logLine;               // for the log (mirrored to stderr), before `err`
  QString err;                   // for stderr
};
// The texts for the user come from the translator when it has them; log lines never do.
CommandLineOutcome decideCommandLine(const QStringList &arguments, const EnvironmentLookup &env,
                                     const QTranslator *translator = nullptr);

// Reads the process's arguments and environment, writes the outcome's text, and gives the status
// to exit with, or none to go on and start the app.
std::optional<int> handleCommandLine(int argc, char **argv);

} // namespace platform
