// Prints where the menu's controls sit inside the menu window, as JSON, so the end-to-end test can
// click them. Run it on the same X server as the app: same fonts, same layout.
#include "core/AppDelegate.h"
#include "panel/FreeboxButtonCell.h"
#include "platform/desktop/Application.h"
#include "platform/desktop/Button.h"
#include "platform/desktop/Nib.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: panel_geometry <bundle folder>\n");
    return 2;
  }
  platform::Application app(argc, argv);
  app.setMainBundle(platform::Bundle(QString::fromLocal8Bit(argv[1])));
  app.registerCellClass(QString::fromLatin1(FreeboxButtonCell::className),
                        [] { return std::make_unique<FreeboxButtonCell>(); });
  AppDelegate controller;
  auto nib = platform::Nib::loadMain(controller, app);
  if (!nib)
    return 1;
  controller.awakeFromNib();
  QWidget *window = controller.statusMenuForTesting()->window()->qtWidget();
  window->adjustSize();
  QJsonObject out;
  const auto centre = [window](QWidget *w) {
    const QPoint c = w->mapTo(window, w->rect().center());
    return QJsonObject{{QStringLiteral("x"), c.x()}, {QStringLiteral("y"), c.y()}};
  };
  for (const auto &[name, object] : nib->namedObjects())
    if (auto *view = qobject_cast<platform::View *>(object.get());
        !name.isEmpty() && view && view->qtWidget() && view->qtWidget()->window() == window)
      out.insert(name, centre(view->qtWidget()));
  // Channel rows go in below the panel row, 20 high each, pushing the fixed rows down.
  out.insert(QStringLiteral("rowsTop"), window->layout()->itemAt(1)->geometry().top());
  out.insert(QStringLiteral("optionMenuItem"), centre(controller.optionMenuItem()->view()->qtWidget()));
  out.insert(QStringLiteral("quitMenuItem"), centre(controller.quitMenuItem()->view()->qtWidget()));
  // The options window's controls, from its top-left corner.
  QJsonObject options;
  QWidget *optionsWindow = controller.optionsWindow()->qtWidget();
  // Laid out as the app shows it: nested layouts only settle in a shown window.
  controller.optionsWindow()->makeKeyAndOrderFront(nullptr);
  QCoreApplication::processEvents();
  for (QWidget *w : optionsWindow->findChildren<QWidget *>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
      continue;
    // A radio button or check box takes clicks on its mark and text only, at its left.
    QPoint spot = w->rect().center();
    if (qobject_cast<QAbstractButton *>(w))
      spot.setX(8);
    const QPoint at = w->mapTo(optionsWindow, spot);
    options.insert(w->objectName(), QJsonObject{{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}});
  }
  out.insert(QStringLiteral("options"), options);
  out.insert(QStringLiteral("width"), window->width());
  out.insert(QStringLiteral("height"), window->height());
  std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
  controller.statusMenuForTesting()->cancelTracking();
  return 0;
}
