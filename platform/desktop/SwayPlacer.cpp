#include "platform/desktop/SwayIpc.h"
#include "platform/desktop/SwayTree.h"
#include "platform/desktop/WindowPlacer.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace platform {
namespace {

// How long a shown menu window may take to appear in sway's tree.
constexpr int AppearTimeoutMs = 2000;
// For the start-up probe of the socket (measured well under a millisecond in the sway rig).
constexpr int ProbeTimeoutMs = 300;

// sway places no window where its client asks, and waybar tells no click position: the pointer
// is learnt by letting sway centre the window on it, then the window goes where the menu belongs.
// Every step waits for sway's answer without blocking; a newer request waits for the current one.
class SwayPlacer final : public QObject, public WindowPlacer {
public:
  explicit SwayPlacer(QString socketPath) : socketPath_(std::move(socketPath)) {}
  ~SwayPlacer() override {
    if (window_)
      window_->removeEventFilter(this);
  }

  QString name() const override { return QStringLiteral("sway"); }

  void place(QWidget *window, const QPoint &from, bool knownFrom, const Target &target, const QString &) override {
    if (!window || !target)
      return;
    if (window != window_) {
      if (window_)
        window_->removeEventFilter(this);
      window_ = window;
      window->installEventFilter(this);
      reset();
    }
    target_ = target;
    if (knownFrom && !pointerKnown_) {
      pointer_ = from;
      pointerKnown_ = true;
    }
    if (!clock_.isValid())
      clock_.start();
    if (busy_) {
      again_ = true;
      return;
    }
    step();
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // A window shown again is a new container in sway, and the pointer has moved since.
    if (watched == window_ && event->type() == QEvent::Hide)
      reset();
    return false;
  }

private:
  void reset() {
    ++generation_;
    events_.reset();
    appear_.reset();
    conId_ = 0;
    pointerKnown_ = false;
    focused_ = false;
    busy_ = again_ = false;
    clock_.invalidate();
  }

  sway::WindowMatch match() const {
    sway::WindowMatch m;
    m.pid = QCoreApplication::applicationPid();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
      m.x11Window = window_->winId();
    return m;
  }

  SwayIpcClient &commands() {
    if (!commands_ || commands_->isBroken()) {
      commands_ = std::make_unique<SwayIpcClient>();
      commands_->setBrokenHandler([](const QString &why) { log("sway: the IPC connection broke: %@", why); });
      commands_->connectToServer(socketPath_);
    }
    return *commands_;
  }

  // Runs FN with sway's answer only while this showing of the window lasts.
  template <class Fn> SwayIpcClient::Reply current(Fn fn) {
    return [this, g = generation_, fn = std::move(fn)](bool ok, const QByteArray &payload) {
      if (g != generation_ || !window_)
        return;
      if (!ok) {
        // Every request waiting on a lost connection ends here: one line for them all.
        if (busy_) {
          log("sway: no answer from sway; the menu stays where sway put it");
          done();
        }
        return;
      }
      fn(payload);
    };
  }

  void step() {
    busy_ = true;
    if (conId_ != 0)
      move();
    else
      findWindow();
  }

  void findWindow() {
    // Subscribed first, then the tree: a window that maps in between is in one or the other.
    events_ = std::make_unique<SwayIpcClient>();
    events_->setBrokenHandler([](const QString &why) { log("sway: the IPC connection broke: %@", why); });
    events_->setEventHandler([this, m = match()](std::uint32_t type, const QByteArray &payload) {
      if (type == swayipc::WindowEvent)
        if (auto id = sway::windowInEvent(payload, m))
          found(*id);
    });
    events_->connectToServer(socketPath_);
    events_->send(swayipc::Subscribe, QByteArrayLiteral("[\"window\"]"), current([this](const QByteArray &answer) {
                    if (!QJsonDocument::fromJson(answer).object().value(QLatin1String("success")).toBool()) {
                      log("sway: refused to send window events; the menu stays where sway put it");
                      done();
                      return;
                    }
                    commands().send(swayipc::GetTree, {}, current([this](const QByteArray &tree) {
                                      if (conId_ != 0)
                                        return;
                                      if (auto w = sway::findWindow(QJsonDocument::fromJson(tree).object(), match()))
                                        found(w->conId);
                                    }));
                  }));
    appear_ = std::make_unique<QTimer>();
    appear_->setSingleShot(true);
    QObject::connect(appear_.get(), &QTimer::timeout, this, [this] {
      log("sway: the menu window did not appear in %d ms; it stays where sway put it", AppearTimeoutMs);
      done();
    });
    appear_->start(AppearTimeoutMs);
  }

  void found(std::int64_t conId) {
    if (conId_ != 0)
      return;
    conId_ = conId;
    appear_.reset();
    // Not destroyed here: this may be its own event handler running.
    if (events_)
      events_.release()->deleteLater();
    commands().send(
        swayipc::RunCommand, sway::floatCommand(conId_, !pointerKnown_), current([this](const QByteArray &answer) {
          if (!succeeded(answer))
            return;
          commands().send(swayipc::GetTree, {}, current([this](const QByteArray &tree) {
                            const auto w = sway::findContainer(QJsonDocument::fromJson(tree).object(), conId_);
                            if (!w) {
                              log("sway: the menu window left sway's tree");
                              done();
                              return;
                            }
                            output_ = w->output;
                            usable_ = w->usable;
                            if (!pointerKnown_) {
                              pointer_ = sway::pointerFromCentred(w->rect, w->output, w->usable);
                              pointerKnown_ = true;
                            }
                            move();
                          }));
        }));
  }

  void move() {
    const QSize size = window_->size();
    // Inside the workspace: off waybar, which Qt's screens know nothing of on Wayland.
    const QRect area = !usable_.isEmpty() && output_.contains(usable_) ? usable_ : output_;
    const QPoint to = sway::keepInside(target_(pointer_, size), size, area);
    commands().send(swayipc::RunCommand, sway::moveCommand(conId_, to, !focused_),
                    current([this, to, size](const QByteArray &answer) {
                      if (!succeeded(answer))
                        return;
                      focused_ = true;
                      log("sway: menu of %dx%d placed at %d,%d for the pointer at %d,%d, %lu ms after it showed",
                          size.width(), size.height(), to.x(), to.y(), pointer_.x(), pointer_.y(),
                          std::uint64_t(clock_.elapsed()));
                      done();
                    }));
  }

  bool succeeded(const QByteArray &answer) {
    QString error;
    if (sway::commandSucceeded(answer, &error))
      return true;
    log("sway: a command on the menu window failed: %@", error);
    done();
    return false;
  }

  void done() {
    busy_ = false;
    appear_.reset();
    if (events_)
      events_.release()->deleteLater();
    if (again_ && conId_ != 0) {
      again_ = false;
      step();
    }
  }

  const QString socketPath_;
  std::unique_ptr<SwayIpcClient> commands_;
  std::unique_ptr<SwayIpcClient> events_;
  std::unique_ptr<QTimer> appear_;
  QPointer<QWidget> window_;
  Target target_;
  unsigned generation_ = 0;
  std::int64_t conId_ = 0;
  bool pointerKnown_ = false;
  QPoint pointer_;
  QRect output_;
  QRect usable_;
  bool focused_ = false;
  bool busy_ = false;
  bool again_ = false;
  QElapsedTimer clock_;
};

} // namespace

std::unique_ptr<WindowPlacer> makeSwayPlacer() {
  const QString path = qEnvironmentVariable("SWAYSOCK");
  if (path.isEmpty())
    return nullptr;
  QString version, why;
  QElapsedTimer clock;
  clock.start();
  if (!swayipc::probe(path, ProbeTimeoutMs, &version, &why)) {
    log("sway: no answer on SWAYSOCK (%@): the menu is not placed by sway", why);
    return nullptr;
  }
  log("sway: %@ places the menu window (it answered in %lu microseconds)", version,
      std::uint64_t(clock.nsecsElapsed() / 1000));
  return std::make_unique<SwayPlacer>(path);
}

} // namespace platform
