/*
 * Finds the translation files for a locale and keeps them installed in the running application. A
 * bundle's folder and a locale give the app's translator; the language that translator reports,
 * not the locale, then picks Qt's own, so both speak the same one. Localization owns the two and
 * installs or removes them through QCoreApplication, which holds plain pointers to them. Each
 * install starts by undoing the one before, and the destructor undoes the last.
 */
#include "platform/foundation/Localization.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTranslator>

namespace platform {
namespace {

const QString kAppTranslation = QStringLiteral("lumitack-remote");

// Qt's texts that the interface shows: the fields' context menus, key names, dialog buttons, what
// screen readers say. Qt's other texts (socket, file, process and D-Bus errors) only reach the log,
// which stays English, so they are never translated.
bool isInterfaceContext(const char *context) {
  // Built once, on the first call; the lookup compares the whole context name by its bytes, case
  // included.
  static const QSet<QByteArray> contexts = {"QLineEdit",
                                            "QWidgetTextControl",
                                            "QUnicodeControlCharacterMenu",
                                            "QShortcut",
                                            "QKeySequenceEdit",
                                            "QWidget",
                                            "QWhatsThisAction",
                                            "QAccessibleActionInterface",
                                            "QSpiAccessibleBridge",
                                            "QDialog",
                                            "QDialogButtonBox",
                                            "QMessageBox",
                                            "QInputDialog",
                                            "QPlatformTheme",
                                            "QGnomeTheme",
                                            "QScrollBar",
                                            "QAbstractSpinBox",
                                            "QComboBox",
                                            "QTabBar",
                                            "CloseButton",
                                            "QDockWidget",
                                            "QProgressDialog",
                                            "QColorDialog",
                                            "QFontDialog",
                                            "QFileDialog",
                                            "QWizard",
                                            "QMdiArea",
                                            "QMdiSubWindow",
                                            "QErrorMessage"};
  return context && contexts.contains(QByteArray(context));
}

// Lets through only the interface contexts of a loaded Qt file. For any other context it returns a
// null string, which QCoreApplication takes as "not found": it asks the next translator and in the
// end shows the source text.
class InterfaceTranslator final : public QTranslator {
public:
  QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override {
    return isInterfaceContext(context) ? QTranslator::translate(context, sourceText, disambiguation, n) : QString();
  }
};

// "fr_FR" or "fr-FR" -> "fr".
QString languageOnly(const QString &name) {
  // Cuts at the first underscore, then at the first hyphen; a name with neither, or an empty one,
  // comes back as it is.
  return name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
}

} // namespace

QString translationsFolder(const Bundle &bundle) {
  return bundle.bundlePath().isEmpty() ? QString() : QDir(bundle.bundlePath()).filePath(QStringLiteral("translations"));
}

std::unique_ptr<QTranslator> loadAppTranslation(const Bundle &bundle, const QLocale &locale) {
  const QString folder = translationsFolder(bundle);
  // With an empty folder QTranslator would search the current directory instead.
  if (folder.isEmpty())
    return nullptr;
  // Qt tries each interface language in turn, each also without its country ("fr_CA", then "fr"),
  // and takes the first file there: an English file ends the search for a user who puts English
  // before French.
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, kAppTranslation, QStringLiteral("_"), folder))
    return nullptr;
  return translator;
}

std::unique_ptr<QTranslator> loadQtTranslation(const QString &language, const QString &folder) {
  const QString lang = languageOnly(language);
  // Qt's sources are already English, so that language needs no file.
  if (lang.isEmpty() || lang == QLatin1String("en") || folder.isEmpty())
    return nullptr;
  auto translator = std::make_unique<InterfaceTranslator>();
  if (!translator->load(QStringLiteral("qtbase_") + lang, folder))
    return nullptr;
  return translator;
}

Localization::Localization() = default;
Localization::~Localization() { uninstall(); }

void Localization::uninstall() {
  // The application must let go of the translators before they are destroyed below. Either may be
  // null: nothing installed yet, or no Qt texts for the language.
  for (QTranslator *t : {app_.get(), qt_.get()})
    if (t)
      QCoreApplication::removeTranslator(t);
  app_.reset();
  qt_.reset();
}

void Localization::install(const Bundle &bundle, const QLocale &locale, const QString &qtFolder) {
  // Also leaves qt_ null for the early returns below, so no Qt texts of an earlier language
  // remain.
  uninstall();
  app_ = loadAppTranslation(bundle, locale);
  if (!app_)
    return;
  QCoreApplication::installTranslator(app_.get());
  // For a user who prefers German, then French, with only a French file in the bundle, this is
  // "fr", and Qt's texts are loaded in French too.
  const QString lang = languageOnly(app_->language());
  if (lang == QLatin1String("en"))
    return;
  qt_ = loadQtTranslation(lang, qtFolder);
  if (qt_) {
    // Qt asks the translator installed last first, so this one comes before the app's; its null
    // answers pass the app's contexts on.
    QCoreApplication::installTranslator(qt_.get());
    log("Interface language: %@", lang);
  } else {
    log("Interface language: %@; Qt's own texts in it are not installed in %@ (Debian package qt6-translations-l10n)",
        lang, qtFolder);
  }
}

QString Localization::language() const { return app_ ? languageOnly(app_->language()) : QString(); }

} // namespace platform
