/*
 * Checks start at login as plain data, without a window or a file: one function judges whether an
 * autostart entry is switched on, the other builds the entry for a program path. Each test walks a
 * table of cases. The second test also passes every built entry to the first function, so writer
 * and reader have to agree on the format.
 */
#include "core/StartAtLogin.h"

#include <gtest/gtest.h>

namespace {

// Hidden=true counts only inside the [Desktop Entry] group: before it, or under [Desktop Action
// a], the entry stays on. Spaces and a trailing CR must not become part of the value, or a
// switched-off entry would read as on.
TEST(StartAtLogin, AnEntryStartsTheAppUnlessItIsSwitchedOff) {
  const struct {
    const char *name;
    std::optional<QByteArray> entry;
    bool enabled;
  } cases[] = {
      {"no entry", std::nullopt, false},
      {"empty", QByteArray(), false},
      {"no Desktop Entry group", QByteArray("Exec=lumitack-remote\n"), false},
      {"plain", QByteArray("[Desktop Entry]\nType=Application\nExec=lumitack-remote\n"), true},
      {"Hidden=true", QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n"), false},
      {"Hidden=false", QByteArray("[Desktop Entry]\nExec=x\nHidden=false\n"), true},
      {"spaces around", QByteArray("[Desktop Entry]\nExec=x\nHidden = true \n"), false},
      {"CRLF", QByteArray("[Desktop Entry]\r\nExec=x\r\nHidden=true\r\n"), false},
      {"GNOME off", QByteArray("[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n"), false},
      {"GNOME on", QByteArray("[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n"), true},
      {"Hidden in another group", QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n"), true},
      {"Hidden before any group", QByteArray("Hidden=true\n[Desktop Entry]\nExec=x\n"), true},
      {"a comment", QByteArray("[Desktop Entry]\n# Hidden=true\nExec=x\n"), true},
      {"a localized key", QByteArray("[Desktop Entry]\nExec=x\nHidden[fr]=true\n"), true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(isAutostartEntryEnabled(c.entry), c.enabled) << c.name;
}

TEST(StartAtLogin, TheEntryRunsThisProgramOrFallsBackToItsName) {
  // A path is used only when it is absolute and has no space, percent sign, quote or line break;
  // otherwise the bare program name stands in.
  const struct {
    const char *path;
    const char *command;
  } cases[] = {
      {"/usr/bin/lumitack-remote", "/usr/bin/lumitack-remote"},
      {"/home/u/build/default/bin/lumitack-remote", "/home/u/build/default/bin/lumitack-remote"},
      {"/home/u/My Apps/lumitack-remote", "lumitack-remote"},
      {"/opt/l%f/lumitack-remote", "lumitack-remote"},
      {"/opt/\"x\"/lumitack-remote", "lumitack-remote"},
      {"/opt/x\nHidden=true/lumitack-remote", "lumitack-remote"},
      {"relative/lumitack-remote", "lumitack-remote"},
      {"", "lumitack-remote"},
  };
  for (const auto &c : cases) {
    const QByteArray entry = autostartEntryFor(QString::fromUtf8(c.path));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << c.path;
    EXPECT_TRUE(entry.contains(QByteArray("\nExec=") + c.command + "\n")) << c.path << "\n" << entry.data();
    EXPECT_TRUE(entry.contains(QByteArray("\nTryExec=") + c.command + "\n")) << c.path;
    EXPECT_TRUE(isAutostartEntryEnabled(entry)) << c.path;
    // A line break in the path would add a line that the checks above could miss, so the count
    // must equal that of a plain path.
    EXPECT_EQ(entry.count('\n'), autostartEntryFor(QStringLiteral("/usr/bin/lumitack-remote")).count('\n')) << c.path;
  }
}

} // namespace
