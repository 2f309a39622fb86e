#pragma once

#include "platform/desktop/Event.h"
#include "platform/desktop/Object.h"
#include "platform/foundation/Bundle.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QApplication;

namespace platform {

class Application;
class ButtonCell;

class ApplicationDelegate {
public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(const Notification &) {}
  virtual void applicationDidBecomeActive(const Notification &) {}
  virtual void applicationWillResignActive(const Notification &) {}
  // Another start of the app handed over to this one, with the activation token it was given
  // ("" for none).
  virtual void applicationShouldHandleReopen(const QString &activationToken) { (void)activationToken; }
  // The system asks the app to end (a signal). By default it ends at once; a delegate with a quit
  // path of its own takes that instead.
  virtual void applicationShouldTerminate(Application &app);
};

// The application object (the one process-wide object). Owns the Qt application.
class Application : public QObject {
  Q_OBJECT

public:
  Application(int &argc, char **argv);
  ~Application() override;
  static Application *shared();

  ApplicationDelegate *delegate() const { return delegate_; }
  void setDelegate(ApplicationDelegate *delegate) { delegate_ = delegate; }

  bool isActive() const { return active_; }
  // What another application becoming active does: this one resigns. For tests.
  void resignActive();
  // Makes the application active even while another one is; `applicationDidBecomeActive`
  // follows exactly once, however many requests came before it.
  void activateIgnoringOtherApps(bool flag);
  // Ends the event loop with status 0.
  void terminate(QObject *sender);
  // What the system's request to end does: the delegate's quit path, or `terminate`.
  void terminateOnRequest();
  // What another start of the app does: tells the delegate.
  void reopen(const QString &activationToken);
  bool isTerminating() const { return terminating_; }

  // The key event being handled, or none.
  const Event *currentEvent() const { return currentEvent_; }
  void setCurrentEvent(const Event *event) { currentEvent_ = event; }

  // Sends an action to a target, or with none to the application's delegate.
  bool sendAction(const Selector &action, Responder *target, QObject *sender);

  const Bundle &mainBundle() const { return bundle_; }
  void setMainBundle(const Bundle &bundle) { bundle_ = bundle; }

  using CellFactory = std::function<std::unique_ptr<ButtonCell>()>;
  void registerCellClass(const QString &name, CellFactory factory);
  std::unique_ptr<ButtonCell> makeCell(const QString &name) const;

  // Runs the event loop until `terminate`.
  int run();

private:
  void becomeActive();
  void qtStateChanged(int state);

  std::unique_ptr<QApplication> qtApp_;
  ApplicationDelegate *delegate_ = nullptr;
  bool active_ = false;
  bool activationPending_ = false;
  bool terminating_ = false;
  const Event *currentEvent_ = nullptr;
  Bundle bundle_;
  std::map<QString, CellFactory> cellClasses_;
};

// Runs a block on the main thread, from any thread, at the event loop's next turn (also while a
// menu is open).
void performOnMainThread(std::function<void()> block);

} // namespace platform
