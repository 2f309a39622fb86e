/*
 * Handles the text of an autostart entry without touching the disk: one function scans an entry's
 * bytes for its on or off state, the other builds the entry for a path. What is built passes the
 * scan, so a new entry reads back as on.
 */
#include "core/StartAtLogin.h"

#include <QList>

namespace {

bool isPlainPathCharacter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('/') || c == QLatin1Char('.') ||
         c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('+');
}

} // namespace

bool isAutostartEntryEnabled(const std::optional<QByteArray> &entry) {
  if (!entry)
    return false;
  bool inMainGroup = false;
  bool sawMainGroup = false;
  for (QByteArray line : entry->split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    if (line.startsWith('[')) {
      // Each header resets this, so a Hidden=true under a later group does not switch the entry
      // off.
      inMainGroup = line == "[Desktop Entry]";
      sawMainGroup = sawMainGroup || inMainGroup;
      continue;
    }
    if (!inMainGroup)
      continue;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
      continue;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    // Spaces around the equals sign are trimmed away, but case counts: "Hidden = true" switches
    // off, "Hidden=True" does not.
    if (key == "Hidden" && value == "true")
      return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false")
      return false;
  }
  return sawMainGroup;
}

QByteArray autostartEntryFor(const QString &executablePath) {
  // The leading slash also rules out an empty path, for which all_of alone would be true.
  const bool plain = executablePath.startsWith(QLatin1Char('/')) &&
                     std::all_of(executablePath.begin(), executablePath.end(), isPlainPathCharacter);
  const QByteArray command = plain ? executablePath.toUtf8() : QByteArrayLiteral("lumitack-remote");
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Lumitack Remote\n"
         "Comment=Control a Freebox TV set-top box from the system tray\n"
         "Exec=" +
         command +
         "\n"
         "TryExec=" +
         command +
         "\n"
         "Icon=com.lumitack.Remote\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}
