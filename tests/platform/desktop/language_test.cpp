#include "platform/desktop/Application.h"
#include "platform/desktop/Graphics.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/Window.h"

#include "tests/menu/MenuFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>

// Failures show the texts themselves.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using menu_testing::MenuFixture;

// Widgets and rows by their names in the description, read from the open menu.
QWidget *widgetNamed(MenuFixture &f, const char *name) {
  QWidget *w = f.menuWidget()->findChild<QWidget *>(QString::fromLatin1(name));
  if (!w)
    w = f.ctl->optionsWindow()->qtWidget()->findChild<QWidget *>(QString::fromLatin1(name));
  return w;
}

struct TextCase {
  const char *what;
  std::function<QString(MenuFixture &)> read;
  const char *english;
  const char *french;
};

// One text of each kind and place: what a user of the session's language sees.
const std::vector<TextCase> &textCases() {
  static const std::vector<TextCase> cases = {
      {"the search field's placeholder",
       [](MenuFixture &f) { return qobject_cast<QLineEdit *>(widgetNamed(f, "searchTextField"))->placeholderText(); },
       "Search channels", "Chercher une chaîne"},
      {"the search field's tooltip", [](MenuFixture &f) { return widgetNamed(f, "searchTextField")->toolTip(); },
       "Type part of a channel name", "Tapez une partie du nom d’une chaîne"},
      {"a key's face",
       [](MenuFixture &f) { return qobject_cast<QAbstractButton *>(widgetNamed(f, "buttonMute"))->text(); }, "Mute",
       "Muet"},
      {"a key's tooltip", [](MenuFixture &f) { return widgetNamed(f, "buttonVolPlus")->toolTip(); }, "Volume up",
       "Monter le volume"},
      {"the tooltip of a key with a short face", [](MenuFixture &f) { return widgetNamed(f, "buttonMute")->toolTip(); },
       "Mute", "Couper le son"},
      {"a symbol key's accessible name",
       [](MenuFixture &f) { return widgetNamed(f, "buttonPGMinus")->accessibleName(); }, "Programme down",
       "Chaîne précédente"},
      {"the options button's tooltip", [](MenuFixture &f) { return widgetNamed(f, "buttonOptions")->toolTip(); },
       "Options", "Préférences"},
      {"the options row", [](MenuFixture &f) { return f.ctl->optionMenuItem()->title(); }, "Options…", "Préférences…"},
      {"the quit row", [](MenuFixture &f) { return f.ctl->quitMenuItem()->title(); }, "Quit Lumitack Remote",
       "Quitter Lumitack Remote"},
      {"the options window's title", [](MenuFixture &f) { return f.ctl->optionsWindow()->qtWidget()->windowTitle(); },
       "Lumitack Remote Options", "Préférences de Lumitack Remote"},
      {"the code field's label",
       [](MenuFixture &f) { return qobject_cast<QLabel *>(widgetNamed(f, "codeLabel"))->text(); }, "Remote code",
       "Code télécommande"},
      {"the tray icon's name", [](MenuFixture &) { return platform::StatusItem::displayName(); }, "Lumitack Remote",
       "Lumitack Remote"},
      {"the menu that tray hosts draw",
       [](MenuFixture &f) { return f.ctl->statusItemForTesting()->exportedMenuLabelsForTesting().join(u'|'); },
       "Open the remote||Options…|Quit Lumitack Remote",
       "Ouvrir la télécommande||Préférences…|Quitter Lumitack Remote"},
  };
  return cases;
}

// Run twice by ctest: in a French session (LANG=fr_FR.UTF-8) and in a C one with LANGUAGE cleared;
// LUMITACK_TEST_LANGUAGE says which, and the app reads the locale from the environment itself.
TEST(SessionLanguage, TheRealMenuReadsInTheSessionsLanguageAndTheLogStaysEnglish) {
  const bool french = qEnvironmentVariable("LUMITACK_TEST_LANGUAGE") == QLatin1String("fr");
  platform::Application &app = *platform::Application::shared();
  // C has no translation: the texts are the English of the sources.
  EXPECT_EQ(app.localization().language(), french ? QStringLiteral("fr") : QString());
  // Qt's own texts (the fields' context menus) follow when the system has them.
  const QString qtFrench = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_fr.qm");
  EXPECT_EQ(app.localization().hasQtTranslation(), french && QFile::exists(qtFrench));
  if (app.localization().hasQtTranslation())
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copy")) << "a field's context menu";
  // Qt's error texts go to the log: English in any session.
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), 9);
  ASSERT_TRUE(testing_support::waitFor([&] { return socket.error() != QAbstractSocket::UnknownSocketError; }));
  EXPECT_EQ(socket.errorString(), QStringLiteral("Connection refused"));
  QFile missing(QStringLiteral("/nonexistent/file"));
  ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
  EXPECT_EQ(missing.errorString(), QStringLiteral("No such file or directory"));

  MenuFixture f;
  f.open();
  for (const TextCase &c : textCases())
    EXPECT_EQ(c.read(f), QString::fromUtf8(french ? c.french : c.english)) << c.what;
  f.type("x");
  f.key(Qt::Key_Down);
  for (const char *line : {"showMenu", "menuWillOpen (active? 1)", "controlTextDidChange", "Arrow down key"})
    EXPECT_EQ(f.logged(line), 1) << line;
}

// ---- Every text of the menu and the options window, in English and in French

using Texts = std::map<QString, QString>; // "object property" -> text

void addText(Texts &texts, const QString &key, const QString &text) {
  if (!text.isEmpty())
    texts[key] = text;
}

// What a person can read or hear of the widgets: faces, labels, placeholders, titles, tooltips,
// accessible names, and those of the widgets' actions (the search field's magnifier).
void collectWidgetTexts(QWidget *top, Texts &texts) {
  QList<QWidget *> widgets = top->findChildren<QWidget *>();
  widgets.prepend(top);
  for (QWidget *w : widgets) {
    const QString name = w->objectName();
    // Qt's own parts (a field's clear button) are named by Qt or not at all; Qt translates them.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1String("_q_")))
      continue;
    addText(texts, name + QStringLiteral(" toolTip"), w->toolTip());
    addText(texts, name + QStringLiteral(" accessibleName"), w->accessibleName());
    addText(texts, name + QStringLiteral(" accessibleDescription"), w->accessibleDescription());
    if (w->isWindow())
      addText(texts, name + QStringLiteral(" windowTitle"), w->windowTitle());
    if (auto *b = qobject_cast<QAbstractButton *>(w))
      addText(texts, name + QStringLiteral(" text"), b->text());
    if (auto *l = qobject_cast<QLabel *>(w))
      addText(texts, name + QStringLiteral(" text"), l->text());
    if (auto *e = qobject_cast<QLineEdit *>(w))
      addText(texts, name + QStringLiteral(" placeholderText"), e->placeholderText());
    int n = 0;
    for (QAction *a : w->actions()) {
      if (a->objectName().startsWith(QLatin1String("_q_")))
        continue;
      const QString key = name + QStringLiteral(" action %1 ").arg(n++);
      addText(texts, key + QStringLiteral("text"), a->text());
      addText(texts, key + QStringLiteral("toolTip"), a->toolTip());
    }
  }
}

struct Loaded {
  Texts texts;
  int menuWidth = 0;
};

// The menu, open, with ten rows as a search would list them, and the options window.
Loaded loadIn(const QLocale &locale, const std::function<void(MenuFixture &)> &check = {}) {
  platform::Application &app = *platform::Application::shared();
  // The translations come from the build's bundle; each fixture then has a private copy of it.
  app.setMainBundle(platform::Bundle(QStringLiteral(LUMITACK_BUNDLE_DIR)));
  app.useLocale(locale);
  Loaded out;
  MenuFixture f;
  f.open();
  collectWidgetTexts(f.ctl->optionsWindow()->qtWidget(), out.texts);
  // The menu's widgets come from the description; its rows draw their items' titles.
  collectWidgetTexts(f.ctl->mainMenuItemForTesting()->qtWidget(), out.texts);
  for (int i = 0; i < f.menu().numberOfItems(); ++i)
    if (platform::MenuItem *item = f.menu().itemAtIndex(i); !item->objectName().isEmpty())
      addText(out.texts, item->objectName() + QStringLiteral(" title"), item->title());
  QStringList names;
  for (int i = 0; i < 10; ++i)
    names << QStringLiteral("Channel %1").arg(i);
  f.showNames(names);
  QWidget *menu = f.menuWidget();
  testing_support::waitFor([&] { return f.rowCount() == 10 && menu->height() >= menu->sizeHint().height(); });
  out.menuWidth = menu->width();
  if (check)
    check(f);
  return out;
}

// Texts a translation keeps as they are: the product's name and the remote's own key faces (digits,
// symbols, its abbreviations); any other text equal to its English never went through a translation.
bool isProperName(const QString &text) {
  static const QStringList names = {
      QStringLiteral("Lumitack Remote"), QStringLiteral("OK"),     QStringLiteral("AV"),    QStringLiteral("Vol +"),
      QStringLiteral("Vol −"),           QStringLiteral("Prog +"), QStringLiteral("Prog −")};
  return names.contains(text) || !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")));
}

// Whatever is written in a widget fits in it: nothing is cut off.
void expectFits(MenuFixture &f, const char *language) {
  // Laid out as the user sees it: the window's nested layouts only take their sizes once shown.
  QWidget *options = f.ctl->optionsWindow()->qtWidget();
  f.ctl->optionsWindow()->makeKeyAndOrderFront(nullptr);
  testing_support::waitFor([&] { return options->isVisible() && options->width() >= options->sizeHint().width(); });
  QCoreApplication::processEvents();
  QList<QWidget *> widgets = f.menuWidget()->findChildren<QWidget *>();
  widgets += f.ctl->optionsWindow()->qtWidget()->findChildren<QWidget *>();
  for (QWidget *w : widgets) {
    const QFontMetrics metrics(w->font());
    const std::string name = w->objectName().toStdString() + " (" + language + ")";
    if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty())
      EXPECT_LE(b->sizeHint().width(), b->width()) << name << ": " << b->text().toStdString();
    if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && !l->text().isEmpty())
      EXPECT_LE(metrics.horizontalAdvance(l->text()), l->contentsRect().width()) << name;
    // The magnifier sits at the start of the field, the clear button at its end.
    if (auto *e = qobject_cast<QLineEdit *>(w); e && !e->placeholderText().isEmpty())
      EXPECT_LE(metrics.horizontalAdvance(e->placeholderText()) + 2 * e->height(), e->width()) << name;
  }
  const QFontMetrics rowMetrics(platform::Font::menuFontOfSize(platform::Font::systemFontSize()).qtFont());
  for (platform::MenuItem *row : {f.ctl->optionMenuItem(), f.ctl->quitMenuItem()})
    EXPECT_LE(rowMetrics.horizontalAdvance(row->title()) + 4, f.widgetOf(row)->width()) << row->title().toStdString();
  // A small laptop's screen holds the menu with its ten rows.
  EXPECT_LE(f.menuWidget()->height(), 768) << language;
  EXPECT_LE(f.menuWidget()->width(), 1366) << language;
  f.ctl->optionsWindow()->orderOut(nullptr);
}

TEST(French, EveryTextOfTheMenuAndTheOptionsWindowIsTranslatedAndFits) {
  const Loaded english =
      loadIn(QLocale(QLocale::English, QLocale::UnitedStates), [](MenuFixture &f) { expectFits(f, "English"); });
  const Loaded french =
      loadIn(QLocale(QLocale::French, QLocale::France), [](MenuFixture &f) { expectFits(f, "French"); });
  platform::Application::shared()->setMainBundle(platform::Bundle(QStringLiteral(LUMITACK_BUNDLE_DIR)));
  platform::Application::shared()->useLocale(QLocale::system());

  ASSERT_GT(english.texts.size(), 60u) << "the walk reads every key, the field, the rows and the options window";
  for (const auto &[key, text] : english.texts) {
    const auto it = french.texts.find(key);
    ASSERT_NE(it, french.texts.end()) << key.toStdString();
    if (!isProperName(text))
      EXPECT_NE(it->second, text) << key.toStdString() << " is still in English";
  }
  EXPECT_EQ(french.texts.size(), english.texts.size());
  // The longer French keeps the panel's layout: the same width.
  EXPECT_EQ(french.menuWidth, english.menuWidth);
}

} // namespace
