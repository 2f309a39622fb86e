/*
 * Connects the interface objects to the application's behaviour. Objects arrive by name through
 * setOutlet, awakeFromNib then runs the start-up steps over them, and from there events come in as
 * action names through tryToPerform or as text changes through controlTextDidChange. Both only
 * route: the work is done by handlers of the same class, which share the outlets, the lists made
 * in createLists and the selected row index. Outlets have to be set before awakeFromNib, because
 * steps such as becomeTextFieldsDelegate look at them once and pass over those that are null.
 */
#include "core/AppDelegate.h"

#include "platform/foundation/Log.h"

using platform::log;

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

// Each branch casts to the type its member needs, so an object of another type leaves that outlet
// null, and an unknown name is ignored. The qobject_cast branches store from a bare pointer and
// take no share in ownership: those objects must be kept alive elsewhere. statusMenu_ is cast as a
// shared pointer and does keep its menu alive.
void AppDelegate::setOutlet(const QString &name, const std::shared_ptr<QObject> &object) {
  QObject *o = object.get();
  if (name == QLatin1String("searchTextField"))
    searchTextField_ = qobject_cast<platform::TextField *>(o);
  else if (name == QLatin1String("statusMenu"))
    statusMenu_ = std::dynamic_pointer_cast<platform::Menu>(object);
  else if (name == QLatin1String("mainMenuItem"))
    mainMenuItem_ = std::dynamic_pointer_cast<platform::View>(object);
  else if (name == QLatin1String("optionsWindow"))
    optionsWindow_ = qobject_cast<platform::Window *>(o);
  else if (name == QLatin1String("freeboxCodeTextEdit"))
    freeboxCodeTextEdit_ = qobject_cast<platform::TextField *>(o);
  else if (name == QLatin1String("optionMenuItem"))
    optionMenuItem_ = qobject_cast<platform::MenuItem *>(o);
  else if (name == QLatin1String("quitMenuItem"))
    quitMenuItem_ = qobject_cast<platform::MenuItem *>(o);
  else if (name == QLatin1String("extensionHint"))
    extensionHint_ = qobject_cast<platform::View *>(o);
  else if (name == QLatin1String("playerChoice"))
    playerChoice_ = qobject_cast<platform::Choice *>(o);
  else if (name == QLatin1String("playerHostField"))
    playerHostField_ = qobject_cast<platform::TextField *>(o);
  else if (name == QLatin1String("playerHostProblem"))
    playerHostProblem_ = qobject_cast<platform::Label *>(o);
  else if (name == QLatin1String("startAtLoginBox"))
    startAtLoginBox_ = qobject_cast<platform::CheckBox *>(o);
}

// True means that the name was recognised, not that anything happened: "selectChannel" from a
// sender that is no MenuItem passes null, on which selectChannel returns at once, and the answer
// is still true.
bool AppDelegate::tryToPerform(const platform::Selector &action, QObject *sender) {
  if (action == QLatin1String("showMenu")) {
    showMenu(sender);
    return true;
  }
  if (action == QLatin1String("buttonOptions")) {
    buttonOptions(sender);
    return true;
  }
  if (action == QLatin1String("quitApp")) {
    quitApp();
    return true;
  }
  if (action == QLatin1String("searchTextChange")) {
    searchTextChange(sender);
    return true;
  }
  if (action == QLatin1String("playerChoiceChanged")) {
    playerChoiceChanged();
    return true;
  }
  if (action == QLatin1String("startAtLoginChanged")) {
    startAtLoginChanged();
    return true;
  }
  if (action == QLatin1String("selectChannel")) {
    selectChannel(qobject_cast<platform::MenuItem *>(sender));
    return true;
  }
  // Names not matched above are tried as remote keys, and that result tells the caller whether the
  // action was known at all.
  return performRemoteKeyAction(action);
}

void AppDelegate::awakeFromNib() {
  // The start-up sequence, in its fixed order: the options exist before any request can be
  // built, and the lists before anything can add to them.
  struct Step {
    const char *name;
    void (AppDelegate::*run)();
  };
  static constexpr Step steps[] = {
      {"loadOptions", &AppDelegate::loadOptions},
      {"createStatusItem", &AppDelegate::createStatusItem},
      {"resetMenuOnActivationFlag", &AppDelegate::resetMenuOnActivationFlag},
      {"becomeStatusMenuDelegate", &AppDelegate::becomeStatusMenuDelegate},
      {"putPanelIntoMenu", &AppDelegate::putPanelIntoMenu},
      {"createLists", &AppDelegate::createLists},
      {"loadChannels", &AppDelegate::loadChannels},
      {"becomeTextFieldsDelegate", &AppDelegate::becomeTextFieldsDelegate},
      {"hideOptionsWindow", &AppDelegate::hideOptionsWindow},
      {"setSelectionDefaults", &AppDelegate::setSelectionDefaults},
      {"createFixedRowViews", &AppDelegate::createFixedRowViews},
      {"colourOptionsWindow", &AppDelegate::colourOptionsWindow},
      {"showStoredCode", &AppDelegate::showStoredCode},
      {"showStoredPlayer", &AppDelegate::showStoredPlayer},
      {"showStartAtLogin", &AppDelegate::showStartAtLogin},
  };
  for (const Step &step : steps) {
    // Told before the step runs, so if a step never returns, the last name reported is the one at
    // fault.
    if (startupObserver_)
      startupObserver_(step.name);
    (this->*step.run)();
  }
}

// updateMenu dereferences the first two lists without a null check, so this must have run before
// any search text is handled.
void AppDelegate::createLists() {
  filteredChannels_ = std::make_shared<QStringList>();
  filteredChannelsMenuItems_ = std::make_shared<MenuItemList>();
  pendingCommands_ = std::make_shared<QStringList>();
}

void AppDelegate::becomeTextFieldsDelegate() {
  if (searchTextField_)
    searchTextField_->setDelegate(this);
  if (freeboxCodeTextEdit_)
    freeboxCodeTextEdit_->setDelegate(this);
  if (playerHostField_)
    playerHostField_->setDelegate(this);
}

void AppDelegate::setSelectionDefaults() {
  nbMaxFilteredItems_ = 10;
  // Index 0 may stand while there are no rows, since tuneSelectedChannel tests for an empty list
  // before it uses the index.
  selectedMenuItemIndex_ = 0;
}

void AppDelegate::applicationDidFinishLaunching(const platform::Notification &) {
  // Everything is set up by awakeFromNib.
}

void AppDelegate::applicationWillResignActive(const platform::Notification &) { log("applicationWillResignActive"); }

void AppDelegate::quitApp() {
  log("quitApp");
  if (platform::Application *app = platform::Application::shared())
    app->terminate(this);
}

void AppDelegate::applicationShouldHandleReopen(const QString &activationToken) {
  // Starting the app again is asking for the remote: the menu opens at the icon, as on a click.
  log("applicationShouldHandleReopen (token? %d)", activationToken.isEmpty() ? 0 : 1);
  if (statusItem_)
    statusItem_->openFromAnotherStart(activationToken);
}

// A signal ends the app the way the quit row does.
void AppDelegate::applicationShouldTerminate(platform::Application &) { quitApp(); }

// Fields are told apart by identity. The null test on the notification's object matters: without
// it, a notification with no object would equal an outlet that was never set and run that field's
// handler.
void AppDelegate::controlTextDidChange(const platform::Notification &notification) {
  log("controlTextDidChange");
  if (notification.object && notification.object == searchTextField_.data())
    searchFieldDidChange();
  else if (notification.object && notification.object == freeboxCodeTextEdit_.data())
    codeFieldDidChange();
  else if (notification.object && notification.object == playerHostField_.data())
    playerHostFieldDidChange();
}
