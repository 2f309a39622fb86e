// A frameless tool window titled like the app's menu, placed by the desktop's placer (KWin or
// sway): for measuring placement in a real session without a tray host. It prints what happens
// on stderr, one line per fact, and the placers log their own lines there too.
//
//   placer-probe [--from X,Y] [--size WxH] [--grow-after MS] [--quit-after MS] [--place-first]
//
// --from: the click's screen position, as Plasma reports it (without it the pointer is found by
// the placer, as on sway); --grow-after: the window grows by 200 px, as when channel rows appear.
#include "platform/desktop/MenuWindowTitle.h"
#include "platform/desktop/WindowPlacer.h"
#include "platform/foundation/LogStderr.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

QElapsedTimer clockFromStart;

void say(const QString &line) {
  // After the placers' lines logged before it, which the log may still hold for the event loop.
  platform::flushLogStderr();
  std::fprintf(stderr, "probe %lld ms: %s\n", static_cast<long long>(clockFromStart.elapsed()), qPrintable(line));
}

// Opens away from the screen edge the point is near, 8 px from it, inside the screen.
QPoint menuTarget(const QPoint &from, const QSize &size) {
  QScreen *screen = QGuiApplication::screenAt(from);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen->geometry();
  int x = from.x() - size.width() / 2;
  int y = from.y() > area.center().y() ? from.y() - size.height() - 8 : from.y() + 8;
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
  y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height() + 1));
  return {x, y};
}

class Probe final : public QWidget {
public:
  Probe() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setWindowTitle(QString::fromUtf8(platform::MenuWindowTitle));
    auto *layout = new QVBoxLayout(this);
    field_ = new QLineEdit(this);
    layout->addWidget(field_);
    layout->addStretch();
    connect(field_, &QLineEdit::textChanged, this, [](const QString &text) { say("typed " + text); });
  }

protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Escape) {
      say("escape");
      QApplication::quit();
    }
    QWidget::keyPressEvent(event);
  }
  void changeEvent(QEvent *event) override {
    if (event->type() == QEvent::ActivationChange)
      say(QStringLiteral("active %1").arg(isActiveWindow() ? "yes" : "no"));
    QWidget::changeEvent(event);
  }
  void enterEvent(QEnterEvent *event) override {
    say(QStringLiteral("pointer entered at %1,%2 in the window")
            .arg(event->position().toPoint().x())
            .arg(event->position().toPoint().y()));
    QWidget::enterEvent(event);
  }
  void moveEvent(QMoveEvent *event) override {
    say(QStringLiteral("moved to %1,%2").arg(event->pos().x()).arg(event->pos().y()));
    QWidget::moveEvent(event);
  }

private:
  QLineEdit *field_;
};

} // namespace

int main(int argc, char **argv) {
  clockFromStart.start();
  QApplication app(argc, argv);
  QCommandLineParser args;
  args.addOptions({{"from", "The click's screen position.", "X,Y"},
                   {"size", "The window's size.", "WxH", "300x200"},
                   {"grow-after", "Grow the window after this many ms.", "MS"},
                   {"place-first", "Call the placer just before showing the window, not just after."},
                   {"quit-after", "Quit after this many ms.", "MS", "20000"}});
  args.process(app);
  std::unique_ptr<platform::WindowPlacer> placer = platform::makeKWinPlacer();
  if (!placer)
    placer = platform::makeSwayPlacer();
  say(QStringLiteral("platform %1, placer %2").arg(QGuiApplication::platformName(), placer ? placer->name() : "none"));
  const QStringList xy = args.value("from").split(',');
  const bool knownFrom = xy.size() == 2;
  const QPoint from = knownFrom ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
  const QStringList wh = args.value("size").split('x');
  Probe probe;
  probe.setFixedSize(wh.value(0).toInt(), wh.value(1).toInt());
  QTimer::singleShot(args.value("quit-after").toInt(), &app, &QApplication::quit);
  QElapsedTimer shown;
  shown.start();
  const bool placeFirst = args.isSet("place-first");
  if (placer && placeFirst)
    placer->place(&probe, from, knownFrom, menuTarget, QString());
  probe.show();
  say(QStringLiteral("shown %1x%2").arg(probe.width()).arg(probe.height()));
  if (placer && !placeFirst)
    placer->place(&probe, from, knownFrom, menuTarget, QString());
  if (args.isSet("grow-after")) {
    QTimer::singleShot(args.value("grow-after").toInt(), &probe, [&] {
      probe.setFixedSize(probe.width(), probe.height() + 200);
      say(QStringLiteral("grown to %1x%2").arg(probe.width()).arg(probe.height()));
      if (placer)
        placer->place(&probe, from, knownFrom, menuTarget, QString());
    });
  }
  return app.exec();
}
