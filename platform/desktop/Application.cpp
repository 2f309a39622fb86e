#include "platform/desktop/Application.h"

#include "platform/desktop/Button.h"
#include "platform/desktop/DesktopSession.h"
#include "platform/foundation/UrlConnection.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QThreadPool>
#include <QTimer>

#include <clocale>

namespace platform {
namespace {
Application *sharedApp = nullptr;
}

Application::Application(int &argc, char **argv) {
  if (!QApplication::instance()) {
    const QString platform = platformToPrefer(PlatformEnvironment::current());
    if (!platform.isEmpty())
      qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    qtApp_ = std::make_unique<QApplication>(argc, argv);
    // Qt has just set the C library's locale from the environment. The C library's messages (in
    // Qt's file and socket errors) reach only the log, which stays English.
    std::setlocale(LC_MESSAGES, "C");
    // Ours, not the user's: nothing the app starts should inherit it.
    if (!platform.isEmpty())
      qunsetenv("QT_QPA_PLATFORM");
  }
  sharedApp = this;
  // A tray app has no main window: closing the options window must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QStringLiteral("lumitack-remote"));
  // Ties the windows to the desktop entry, so desktops show the app's name and icon for them.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.lumitack.Remote"));
  bundle_ = Bundle::forExecutable();
  openTransportModule();
  // Before the interface description loads: its texts are translated as it is read.
  useLocale(QLocale::system());
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                   [this](Qt::ApplicationState state) { qtStateChanged(int(state)); });
}

Application::~Application() {
  // The font database must not be filled after the application it belongs to has gone.
  if (qtApp_)
    QThreadPool::globalInstance()->waitForDone();
  if (sharedApp == this)
    sharedApp = nullptr;
}

Application *Application::shared() { return sharedApp; }

void Application::activateIgnoringOtherApps(bool) {
  // On X11 a tray app never becomes active by itself, so the promise is kept here: one notice
  // at the next turn of the event loop, for any number of requests before it.
  if (activationPending_)
    return;
  activationPending_ = true;
  QTimer::singleShot(0, this, [this] { becomeActive(); });
}

void Application::becomeActive() {
  const bool wasPending = activationPending_;
  activationPending_ = false;
  if (active_ && !wasPending)
    return;
  active_ = true;
  if (delegate_)
    delegate_->applicationDidBecomeActive({QStringLiteral("ApplicationDidBecomeActive"), this});
}

void Application::qtStateChanged(int state) {
  if (state == Qt::ApplicationActive) {
    if (!active_)
      becomeActive();
  } else {
    resignActive();
  }
}

void Application::resignActive() {
  if (!active_)
    return;
  active_ = false;
  if (delegate_)
    delegate_->applicationWillResignActive({QStringLiteral("ApplicationWillResignActive"), this});
}

void Application::terminate(QObject *) {
  terminating_ = true;
  QCoreApplication::exit(0);
}

void ApplicationDelegate::applicationShouldTerminate(Application &app) { app.terminate(nullptr); }

void Application::terminateOnRequest() {
  if (delegate_)
    delegate_->applicationShouldTerminate(*this);
  else
    terminate(nullptr);
}

void Application::reopen(const QString &activationToken) {
  if (delegate_)
    delegate_->applicationShouldHandleReopen(activationToken);
}

bool Application::sendAction(const Selector &action, Responder *target, QObject *sender) {
  if (action.isEmpty())
    return false;
  Responder *receiver = target ? target : dynamic_cast<Responder *>(delegate_);
  return receiver && receiver->tryToPerform(action, sender);
}

void Application::useLocale(const QLocale &locale) {
  localization_.install(bundle_, locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void Application::registerCellClass(const QString &name, CellFactory factory) {
  cellClasses_[name] = std::move(factory);
}

std::unique_ptr<ButtonCell> Application::makeCell(const QString &name) const {
  const auto it = cellClasses_.find(name);
  return it != cellClasses_.end() ? it->second() : std::make_unique<ButtonCell>();
}

int Application::run() {
  // The font database fills on first use, which the remote panel makes once start-up is over;
  // nothing before it needs the database, and a start-up step that did would wait for the whole
  // fill. Filled on a pool thread while the event loop starts (its functions are thread-safe).
  if (qtApp_)
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
  return QCoreApplication::exec();
}

void performOnMainThread(std::function<void()> block) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

} // namespace platform
