/*
 * Checks the command line on two levels. A table of environments goes through
 * platform::displayMissing in the test process, with the environment handed in as a lookup
 * function. A second table starts the built app as a child process for each row and compares exit
 * status, stdout and stderr. The child's environment is stripped of the variables that decide
 * display and language before the row's own are added, so the outcome follows from the row and not
 * from the session the tests run in.
 */
#include "platform/desktop/CommandLine.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Environment = std::map<std::string, QString>;

// The lambda holds its own copy of the map, so the lookup outlives the argument. A name that is
// not in the map gives a null QString, standing for an unset variable; one mapped to "" gives an
// empty string, and the "set but empty" row expects both to count as no display.
platform::EnvironmentLookup lookupIn(const Environment &env) {
  return [env](const char *name) {
    const auto it = env.find(name);
    return it == env.end() ? QString() : it->second;
  };
}

struct DisplayCase {
  const char *name;
  Environment env;
  // The expected answer: true when the plugin asked for needs a display server and neither display
  // variable names one.
  bool missing;
};

// A plugin list counts as missing a display when each entry needs one: "wayland-egl;wayland;xcb"
// gives true, while "xcb;offscreen" gives false because its second entry can run without. An unset
// QT_QPA_PLATFORM is treated like xcb, and a plugin such as vnc is let through.
TEST(DisplayMissing, OnlyXcbAndWaylandNeedADisplayServer) {
  const std::vector<DisplayCase> cases = {
      {"nothing set: Qt takes xcb", {}, true},
      {"an X display", {{"DISPLAY", ":0"}}, false},
      {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {"set but empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
      {"xcb asked for", {{"QT_QPA_PLATFORM", "xcb"}}, true},
      {"Wayland plugins, one after the other", {{"QT_QPA_PLATFORM", "wayland-egl;wayland;xcb"}}, true},
      {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, false},
      {"minimal with options", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, false},
      {"another plugin with no display server", {{"QT_QPA_PLATFORM", "vnc"}}, false},
      {"offscreen as the fallback", {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false},
  };
  for (const DisplayCase &c : cases)
    EXPECT_EQ(platform::displayMissing(lookupIn(c.env)), c.missing) << c.name;
}

struct RunCase {
  const char *name;
  QStringList arguments;
  Environment env;
  // 0 for help and version, 2 for a bad command line, 1 for a start that finds no display.
  int status;
  QStringList outHas; // each must appear on stdout; none expected: stdout is empty
  QStringList errHas; // the same for stderr
};

// The default status of -1 stands for a run that timed out or crashed. No row expects it, so such
// a run fails its status check.
struct AppRun {
  int status = -1;
  QString out, err;
};

// Runs the built app without a display (unless the case names one), in a private home.
AppRun runApp(const RunCase &c, const QString &home) {
  // Starts from the real environment to keep what the app needs to load and run, then removes,
  // then inserts. The row's values go in last and so win over everything before them, HOME
  // included.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The first three decide whether there is a display and the last four the language.
  // XDG_DATA_HOME would lead the app's data out of the private home, since it takes precedence
  // over the default below HOME.
  for (const char *name :
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("HOME"), home);
  for (const auto &[name, value] : c.env)
    env.insert(QString::fromStdString(name), value);
  QProcess app;
  app.setProcessEnvironment(env);
  app.start(QStringLiteral(LUMITACK_APP), c.arguments);
  // After 30 seconds the child is killed, and the second wait collects it, so that the QProcess is
  // not destroyed with a process still running.
  if (!app.waitForFinished(30000)) {
    app.kill();
    app.waitForFinished();
    return {};
  }
  // exitCode() means nothing after a crash, so a crash is reported as the default AppRun.
  if (app.exitStatus() != QProcess::NormalExit)
    return {};
  return {app.exitCode(), QString::fromUtf8(app.readAllStandardOutput()),
          QString::fromUtf8(app.readAllStandardError())};
}

// An empty list is a check too: the stream must then hold nothing. This is how the help rows prove
// that stderr stays silent and the error rows that stdout does.
void expectHas(const QString &stream, const QStringList &wanted, const char *what, const char *name) {
  if (wanted.isEmpty())
    EXPECT_TRUE(stream.isEmpty()) << name << ": " << what << " is not empty: " << stream.toStdString();
  for (const QString &w : wanted)
    EXPECT_TRUE(stream.contains(w)) << name << ": " << what << " lacks \"" << w.toStdString()
                                    << "\": " << stream.toStdString();
}

TEST(CommandLine, TheBuiltAppAnswersWithoutADisplay) {
  const QString version = QStringLiteral("lumitack-remote " LUMITACK_PROJECT_VERSION "\n");
  // Used twice: as a piece to find in stderr, and in the loop below as the whole of stderr for
  // status 1.
  const QString noDisplay =
      QStringLiteral("Cannot start: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start the app from a "
                     "desktop session\n");
  const QStringList usage = {QStringLiteral("Usage: lumitack-remote [OPTION]"), QStringLiteral("-h, --help"),
                             QStringLiteral("-v, --version")};
  // Help is the usage lines plus the two places it points to. Rows with a bad command line expect
  // the usage lines and the error, without asking for the rest of the help.
  const QStringList help = usage + QStringList{QStringLiteral("~/.local/share/Lumitack/useroptions"),
                                               QStringLiteral("journalctl -t lumitack-remote")};
  // The help in the session's language; the log line stays English.
  const QStringList usageFr = {QStringLiteral("Utilisation\u00a0: lumitack-remote [OPTION]"),
                               QStringLiteral("-h, --help     afficher cette aide et quitter"),
                               QStringLiteral("-v, --version")};
  const QStringList helpFr = usageFr + QStringList{QStringLiteral("~/.local/share/Lumitack/useroptions"),
                                                   QStringLiteral("Voir lumitack-remote(1).")};
  // LANG alone switches the app to French. The row that adds LANGUAGE=en_GB:fr expects English, so
  // the order in LANGUAGE has to win over LANG.
  const Environment french = {{"LANG", "fr_FR.UTF-8"}};
  // Most rows have no display and still expect 0 or 2, so the command line has to be dealt with
  // before the display is looked for; a bare start is what ends in status 1. In the line feed row
  // the break must come out as a backslash and an n, which keeps the option's text inside the one
  // error line.
  const std::vector<RunCase> cases = {
      {"--help", {QStringLiteral("--help")}, {}, 0, help, {}},
      {"--help in a French session", {QStringLiteral("--help")}, french, 0, helpFr, {}},
      {"--help, English asked for before French",
       {QStringLiteral("--help")},
       {{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "en_GB:fr"}},
       0,
       help,
       {}},
      {"an unknown option in a French session",
       {QStringLiteral("--bogus")},
       {{"DISPLAY", ":0"}, {"LANG", "fr_FR.UTF-8"}},
       2,
       {},
       usageFr + QStringList{QStringLiteral("Bad command line: Unknown option 'bogus'.\n")}},
      {"-h", {QStringLiteral("-h")}, {}, 0, help, {}},
      {"--version", {QStringLiteral("--version")}, {}, 0, {version}, {}},
      {"-v", {QStringLiteral("-v")}, {}, 0, {version}, {}},
      {"--help before --version", {QStringLiteral("--help"), QStringLiteral("--version")}, {}, 0, help, {}},
      {"an unknown option, with a display",
       {QStringLiteral("--bogus")},
       {{"DISPLAY", ":0"}},
       2,
       {},
       usage + QStringList{QStringLiteral("Bad command line: Unknown option 'bogus'.\n")}},
      {"an unknown option beside --help",
       {QStringLiteral("--help"), QStringLiteral("-x")},
       {},
       2,
       {},
       usage + QStringList{QStringLiteral("Unknown option 'x'.")}},
      {"an argument",
       {QStringLiteral("extra")},
       {},
       2,
       {},
       usage + QStringList{QStringLiteral("Bad command line: Unexpected argument 'extra'.\n")}},
      {"a line feed in an option cannot start a log line of its own",
       {QStringLiteral("--x\nCannot start: forged")},
       {},
       2,
       {},
       {QStringLiteral("Unknown option 'x\\nCannot start: forged'.\n")}},
      {"no display", {}, {}, 1, {}, {noDisplay}},
      {"no display for xcb", {}, {{"QT_QPA_PLATFORM", "xcb"}}, 1, {}, {noDisplay}},
  };
  // One home serves all the rows, and is removed when the test ends.
  const QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  for (const RunCase &c : cases) {
    const AppRun run = runApp(c, home.path());
    // A failed expectation does not stop the loop, so the output of both streams is printed with
    // it to tell the rows apart.
    EXPECT_EQ(run.status, c.status) << c.name << "\nstdout: " << run.out.toStdString()
                                    << "\nstderr: " << run.err.toStdString();
    expectHas(run.out, c.outHas, "stdout", c.name);
    expectHas(run.err, c.errHas, "stderr", c.name);
    // The one line is all that a start without a display writes.
    if (c.status == 1)
      EXPECT_EQ(run.err, noDisplay) << c.name;
  }
}

} // namespace
