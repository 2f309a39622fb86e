#include "platform/desktop/KWinScript.h"
#include "platform/desktop/WindowPlacer.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace platform {
namespace {

const QString KWinService = QStringLiteral("org.kde.KWin");
const QString ScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
// How long the script may wait for the shown window to appear in KWin's list.
constexpr int AnswerTimeoutMs = 2000;

// KWin keeps a Wayland client's window where KWin wants it. A small script, loaded into KWin over
// D-Bus for each placement and unloaded once it has answered, moves the menu window, keeps it
// above and off the task manager, pager and Alt+Tab, and activates it. The app writes the script
// with the numbers in it; the script answers with a method call on the app's connection.
class KWinPlacer final : public QDBusVirtualObject, public WindowPlacer {
public:
  explicit KWinPlacer(QDBusConnection bus) : bus_(std::move(bus)) {
    registered_ = bus_.registerVirtualObject(QLatin1String(kwin::AnswerPath), this);
    if (!registered_)
      log("kwin: cannot take the answer path on the session bus; menus are placed without being told so");
  }
  ~KWinPlacer() override {
    if (window_)
      window_->removeEventFilter(this);
    if (inFlight_)
      unload(*inFlight_);
    if (registered_)
      bus_.unregisterObject(QLatin1String(kwin::AnswerPath));
  }

  QString name() const override { return QStringLiteral("kwin"); }

  void place(QWidget *window, const QPoint &from, bool knownFrom, const Target &target, const QString &) override {
    if (!window || !target)
      return;
    if (window != window_) {
      if (window_)
        window_->removeEventFilter(this);
      window_ = window;
      window->installEventFilter(this);
      clock_.invalidate();
    }
    if (!clock_.isValid())
      clock_.start();
    request_ = Request{from, knownFrom, target};
    if (!inFlight_)
      start();
  }

  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage ||
        message.interface() != QLatin1String(kwin::AnswerInterface) ||
        message.member() != QLatin1String(kwin::AnswerMethod))
      return false;
    connection.send(message.createReply());
    const auto answer = kwin::parseAnswer(message.arguments());
    if (!answer || !inFlight_ || answer->serial != inFlight_->serial || !fromKWin(message.service())) {
      log("kwin: an answer from %@ that matches no placement was ignored", message.service());
      return true;
    }
    const Script script = *inFlight_;
    log("kwin: menu placed at %d,%d (%dx%d, asked %d,%d), active %@, %lu ms after it showed%@", answer->frame.x(),
        answer->frame.y(), answer->frame.width(), answer->frame.height(), script.at.x(), script.at.y(),
        answer->active ? "yes" : "no", std::uint64_t(clock_.isValid() ? clock_.elapsed() : 0),
        answer->waited ? " (it waited for the window to appear)" : "");
    finish();
    return true;
  }

  QString introspect(const QString &) const override {
    return QStringLiteral("<interface name=\"%1\"><method name=\"%2\">"
                          "<arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
                          "<arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
                          "<arg type=\"i\" direction=\"in\"/><arg type=\"b\" direction=\"in\"/>"
                          "<arg type=\"b\" direction=\"in\"/></method></interface>")
        .arg(QLatin1String(kwin::AnswerInterface), QLatin1String(kwin::AnswerMethod));
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == window_ && event->type() == QEvent::Hide) {
      // A window shown again is a new window for KWin: a script still waiting is for the old one.
      request_.reset();
      clock_.invalidate();
      if (inFlight_)
        finish();
    }
    return false;
  }

private:
  struct Request {
    QPoint from;
    bool knownFrom = false;
    Target target;
  };
  struct Script {
    std::int64_t serial = 0;
    QString plugin;
    QString file;
    QPoint at;
  };

  void start() {
    if (!request_ || !window_)
      return;
    const Request request = std::move(*request_);
    request_.reset();
    if (!dir_) {
      dir_ = std::make_unique<QTemporaryDir>(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                                             QStringLiteral("/lumitack-remote-kwin-XXXXXX"));
      if (!dir_->isValid()) {
        log("kwin: no folder for the placing script: %@", dir_->errorString());
        dir_.reset();
        return;
      }
    }
    kwin::Placement p;
    p.pid = QCoreApplication::applicationPid();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
      p.x11Window = window_->winId();
    // Plasma always says where the click was; without it KWin's own place is kept.
    p.move = request.knownFrom;
    const QPoint at = request.knownFrom ? request.target(request.from, window_->size()) : QPoint();
    p.x = at.x();
    p.y = at.y();
    p.serial = ++serial_;
    const std::optional<QString> text = kwin::placementScript(p, bus_.baseService());
    if (!text) {
      log("kwin: the menu's place (%d,%d) or this process is out of range; it stays where KWin put it", at.x(), at.y());
      return;
    }
    Script s;
    s.serial = p.serial;
    s.plugin = QStringLiteral("lumitack-remote-%1-%2").arg(p.pid).arg(p.serial);
    s.file = dir_->filePath(QStringLiteral("place-%1.js").arg(p.serial));
    s.at = at;
    QFile f(s.file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(text->toUtf8()) < 0 || !f.flush()) {
      log("kwin: cannot write the placing script: %@", f.errorString());
      return;
    }
    f.close();
    inFlight_ = s;
    timeout_.reset(new QTimer);
    timeout_->setSingleShot(true);
    QObject::connect(timeout_.get(), &QTimer::timeout, this, [this] {
      log("kwin: no answer from the placing script in %d ms; the menu stays where KWin put it", AnswerTimeoutMs);
      finish();
    });
    timeout_->start(AnswerTimeoutMs);

    // loadScript is overloaded (s and ss): the two-argument form names the script for unloading.
    QDBusMessage load = QDBusMessage::createMethodCall(KWinService, QStringLiteral("/Scripting"), ScriptingInterface,
                                                       QStringLiteral("loadScript"));
    load << s.file << s.plugin;
    call(load, [this, serial = s.serial](const QDBusMessage &reply) {
      if (!inFlight_ || inFlight_->serial != serial)
        return;
      const QList<QVariant> args = reply.arguments();
      const int id = args.isEmpty() ? -1 : args.first().toInt();
      if (reply.type() != QDBusMessage::ReplyMessage || id < 0) {
        log("kwin: KWin did not load the placing script: %@", reply.errorMessage());
        finish();
        return;
      }
      run(serial, id, QStringLiteral("/%1").arg(id), true);
    });
  }

  // KWin 5.27 serves a loaded script at /N, KWin 6 at /Scripting/ScriptN.
  void run(std::int64_t serial, int id, const QString &path, bool firstTry) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(KWinService, path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
    call(m, [this, serial, id, firstTry](const QDBusMessage &reply) {
      if (!inFlight_ || inFlight_->serial != serial || reply.type() == QDBusMessage::ReplyMessage)
        return;
      if (firstTry) {
        run(serial, id, QStringLiteral("/Scripting/Script%1").arg(id), false);
        return;
      }
      log("kwin: KWin did not run the placing script: %@", reply.errorMessage());
      finish();
    });
  }

  // Only KWin's own connection answers; KWin may have restarted since it was last asked.
  bool fromKWin(const QString &sender) {
    if (sender == kwinOwner_)
      return true;
    kwinOwner_ = bus_.interface()->serviceOwner(KWinService).value();
    return sender == kwinOwner_;
  }

  template <class Fn> void call(const QDBusMessage &message, Fn fn) {
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, fn = std::move(fn)] {
      watcher->deleteLater();
      fn(watcher->reply());
    });
  }

  void unload(const Script &s) {
    QDBusMessage m = QDBusMessage::createMethodCall(KWinService, QStringLiteral("/Scripting"), ScriptingInterface,
                                                    QStringLiteral("unloadScript"));
    m << s.plugin;
    bus_.asyncCall(m);
    QFile::remove(s.file);
  }

  // The script in flight is done with (answered, timed out, failed, or for a window now hidden);
  // the latest request waiting behind it goes next.
  void finish() {
    timeout_.reset();
    if (inFlight_) {
      unload(*inFlight_);
      inFlight_.reset();
    }
    if (request_)
      start();
  }

  QDBusConnection bus_;
  QString kwinOwner_;
  bool registered_ = false;
  std::unique_ptr<QTemporaryDir> dir_;
  QPointer<QWidget> window_;
  std::optional<Request> request_;
  std::optional<Script> inFlight_;
  std::unique_ptr<QTimer> timeout_;
  std::int64_t serial_ = 0;
  QElapsedTimer clock_;
};

bool waylandSession() {
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland")))
    return true;
  // Under KWin's Xwayland: the app cannot place a window that KWin manages there either.
  return platform == QLatin1String("xcb") &&
         (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland");
}

} // namespace

std::unique_ptr<WindowPlacer> makeKWinPlacer() {
  if (!waylandSession())
    return nullptr;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(KWinService).value())
    return nullptr;
  log("kwin: KWin places the menu window");
  return std::make_unique<KWinPlacer>(bus);
}

} // namespace platform
