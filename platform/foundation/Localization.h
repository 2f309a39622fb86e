#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class QTranslator;

namespace platform {

class Bundle;

// The bundle's folder of compiled translations (lumitack-remote_<language>.qm).
QString translationsFolder(const Bundle &bundle);

// The app's texts in the first of the locale's interface languages (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG for the system locale) that the bundle has a translation for; none when it
// has none, and the app shows the English of its sources.
std::unique_ptr<QTranslator> loadAppTranslation(const Bundle &bundle, const QLocale &locale);

// Qt's own texts that the interface shows (a line edit's context menu, dialog buttons) in one
// language, from Qt's translations folder; none when they are not installed there (Debian:
// qt6-translations-l10n) or the language is English. Qt's error texts stay English: they go to the log.
std::unique_ptr<QTranslator> loadQtTranslation(const QString &language, const QString &folder);

// The translations installed into the running application: the app's and Qt's, in one language.
class Localization {
public:
  Localization();
  ~Localization();
  // Installs the translations for the locale, in place of those installed before; every text
  // translated after this (the interface description as it loads) reads in that language.
  void install(const Bundle &bundle, const QLocale &locale, const QString &qtFolder);
  // The language of the app's translation ("fr", "en"), or "" when none is installed.
  QString language() const;
  bool hasQtTranslation() const { return qt_ != nullptr; }

private:
  void uninstall();
  std::unique_ptr<QTranslator> app_;
  std::unique_ptr<QTranslator> qt_;
};

} // namespace platform
