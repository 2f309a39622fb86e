#include "platform/desktop/NibLoader.h"

#include "platform/desktop/TextField.h"
#include "platform/desktop/Widgets_p.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QUiLoader>

namespace platform {
namespace {

// Makes the platform's own widgets for the class names the description uses.
class Loader final : public QUiLoader {
public:
  QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override {
    QWidget *w = nullptr;
    if (className == QLatin1String("RemoteButton"))
      w = new ButtonWidget(parent);
    else if (className == QLatin1String("SearchField"))
      w = new LineEditWidget(parent, TextField::Kind::Search);
    else if (className == QLatin1String("SecureTextField"))
      w = new LineEditWidget(parent, TextField::Kind::Secure);
    else if (className == QLatin1String("TextField"))
      w = new LineEditWidget(parent, TextField::Kind::Plain);
    if (!w)
      return QUiLoader::createWidget(className, parent, name);
    w->setObjectName(name);
    return w;
  }
};

} // namespace

std::unique_ptr<QWidget> loadDescriptionWidgets(QIODevice &description) {
  // Only our widget classes: Designer's plugins (Qt Quick among them) cost memory and start-up time,
  // and a description must not load code from the plugin path. The loader looks for them as it is
  // made, so the library path is empty for that moment.
  const QStringList libraryPaths = QCoreApplication::libraryPaths();
  QCoreApplication::setLibraryPaths({});
  Loader loader;
  QCoreApplication::setLibraryPaths(libraryPaths);
  loader.clearPluginPaths();
  return std::unique_ptr<QWidget>(loader.load(&description));
}

void makeDescriptionWindow(QWidget *widget) {
  // Qt closes an open pop-up (the status menu) when any other kind of top-level window shows;
  // a tool window leaves it open, as the options button requires.
  widget->setParent(nullptr, Qt::Tool);
  widget->adjustSize();
}

} // namespace platform
