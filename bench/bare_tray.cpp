// The baseline of the start-up and memory figures: the least a Qt 6 tray app can be, an icon and
// a menu of one widget row, popped up at the icon on a click. Usage: bare_tray ICON.png

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidgetAction>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QMenu menu;
  auto *row = new QWidgetAction(&menu);
  row->setDefaultWidget(new QLabel(QStringLiteral("Remote"))); // the action owns it
  menu.addAction(row);
  QSystemTrayIcon icon(argc > 1 ? QIcon(QString::fromLocal8Bit(argv[1])) : QIcon(QPixmap(22, 22)));
  QObject::connect(&icon, &QSystemTrayIcon::activated, &menu, [&] {
    const QRect place = icon.geometry();
    menu.popup(place.isValid() ? place.topLeft() : QCursor::pos());
  });
  icon.show();
  return QApplication::exec();
}
