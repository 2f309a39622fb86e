#include "platform/desktop/Nib.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/ApplicationMain.h"
#include "platform/desktop/Button.h"
#include "platform/desktop/CheckBox.h"
#include "platform/desktop/Choice.h"
#include "platform/desktop/Label.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/NibLoader.h"
#include "platform/desktop/NibWindow.h"
#include "platform/desktop/TextField.h"
#include "platform/desktop/Widgets_p.h"
#include "platform/desktop/Window.h"
#include "platform/foundation/Log.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QMenu>

namespace platform {
namespace {

std::shared_ptr<Menu> makeMenu(QMenu *qmenu, std::vector<std::pair<QString, std::shared_ptr<QObject>>> &objects) {
  auto menu = std::make_shared<Menu>(qmenu->title());
  menu->setObjectName(qmenu->objectName());
  // One fit of its window for all its rows, not one per row.
  const Menu::ChangeBatch batch(menu.get());
  for (QAction *action : qmenu->actions()) {
    if (action->isSeparator()) {
      menu->addItem(MenuItem::separatorItem());
      continue;
    }
    auto item = std::make_shared<MenuItem>(action->text());
    item->setObjectName(action->objectName());
    item->setEnabled(action->isEnabled());
    menu->addItem(item);
    if (!action->objectName().isEmpty())
      objects.emplace_back(action->objectName(), item);
  }
  return menu;
}

class ViewWrapper final : public View {
public:
  ViewWrapper(QWidget *w, bool owns, bool sizeOnFirstUse = false) : View(w, owns, sizeOnFirstUse) {}
};

} // namespace

Nib::~Nib() {
  // Wrappers go first; the root still owns the widgets nobody took out of it.
  objects_.clear();
}

std::unique_ptr<Nib> Nib::load(const QString &path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    return nullptr;
  // The windows (the options window) are made the first time they are used, and the top-level
  // views (the remote panel) then or soon after start-up: start-up and the menu only set their
  // controls, which keep what is set until then. What cannot wait is made here, with the rest.
  CutDescription cut = cutOutWindows(file.readAll());
  QBuffer rest(&cut.rest);
  rest.open(QIODevice::ReadOnly);
  std::unique_ptr<QWidget> root = loadDescriptionWidgets(rest);
  if (!root)
    return nullptr;
  std::unique_ptr<Nib> nib(new Nib());
  Application *app = Application::shared();

  // Controls first, while they still sit in their containers.
  // The widget classes carry no meta-object of their own: pick them out by their C++ type, or the
  // line edits' built-in buttons would count as the description's buttons.
  for (auto *child : root->findChildren<QWidget *>()) {
    auto *w = dynamic_cast<ButtonWidget *>(child);
    if (!w)
      continue;
    auto button = Button::wrap(w);
    button->setTag(w->property("tag").toInt());
    button->setAction(w->property("action").toString());
    const QString cellClass = w->property("cellClass").toString();
    if (app && !cellClass.isEmpty())
      button->setCell(app->makeCell(cellClass));
    nib->objects_.emplace_back(w->objectName(), button);
  }
  for (auto *child : root->findChildren<QWidget *>()) {
    auto *w = dynamic_cast<LineEditWidget *>(child);
    if (!w)
      continue;
    auto field = TextField::wrap(w, w->kind());
    field->setAction(w->property("action").toString());
    nib->objects_.emplace_back(w->objectName(), field);
  }
  // The options window's controls: choices (a container of radio buttons), check boxes, and the
  // labels the program writes; their window owns them.
  for (auto *w : root->findChildren<QWidget *>()) {
    const QString role = w->property("nibRole").toString();
    std::shared_ptr<Control> control;
    if (role == QLatin1String("choice"))
      control = Choice::wrap(w);
    else if (qobject_cast<QCheckBox *>(w))
      control = CheckBox::wrap(w);
    else if (role == QLatin1String("label"))
      nib->objects_.emplace_back(w->objectName(), Label::wrap(w));
    if (control) {
      control->setAction(w->property("action").toString());
      nib->objects_.emplace_back(w->objectName(), control);
    }
  }
  for (auto *qmenu : root->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
    auto menu = makeMenu(qmenu, nib->objects_);
    nib->objects_.emplace_back(qmenu->objectName(), menu);
  }
  // Views inside a window (a line of the options window) stay where they are; their window owns them.
  for (auto *w : root->findChildren<QWidget *>()) {
    if (w->parentWidget() != root.get() && w->property("nibRole").toString() == QLatin1String("view"))
      nib->objects_.emplace_back(w->objectName(), std::make_shared<ViewWrapper>(w, false));
  }
  // Then the top-level pieces: views (the remote panel) and windows (the options window).
  for (auto *w : root->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    const QString role = w->property("nibRole").toString();
    if (role == QLatin1String("view")) {
      w->setParent(nullptr);
      nib->objects_.emplace_back(w->objectName(), std::make_shared<ViewWrapper>(w, true, true));
    } else if (role == QLatin1String("window")) {
      makeDescriptionWindow(w);
      nib->objects_.emplace_back(w->objectName(), Window::wrap(w, true));
    }
  }
  for (CutWindow &window : cut.windows)
    for (auto &outlet : awaitingOutlets(std::move(window)))
      nib->objects_.push_back(std::move(outlet));
  nib->root_ = std::move(root);
  return nib;
}

std::shared_ptr<QObject> Nib::objectNamed(const QString &name) const {
  for (const auto &[n, object] : objects_)
    if (n == name)
      return object;
  return nullptr;
}

void Nib::connect(NibOwner &owner, Application *app) {
  for (const auto &[name, object] : objects_) {
    if (auto *control = qobject_cast<Control *>(object.get()); control && !control->action().isEmpty())
      control->setTarget(&owner);
    if (auto *window = qobject_cast<Window *>(object.get()))
      window->setDelegate(dynamic_cast<WindowDelegate *>(&owner));
  }
  if (app)
    app->setDelegate(dynamic_cast<ApplicationDelegate *>(&owner));
  for (const auto &[name, object] : objects_)
    if (!name.isEmpty())
      owner.setOutlet(name, object);
}

std::unique_ptr<Nib> Nib::loadMain(NibOwner &owner, Application &app) {
  const QString path = app.mainBundle().pathForResource(QStringLiteral("MainMenu"), QStringLiteral("ui"));
  std::unique_ptr<Nib> nib = load(path);
  if (nib) {
    nib->connect(owner, &app);
  } else {
    log("Cannot load the interface description %@", path.isEmpty() ? QStringLiteral("MainMenu.ui") : path);
    app.setDelegate(dynamic_cast<ApplicationDelegate *>(&owner));
  }
  return nib;
}

int runApplication(Application &app, const std::function<std::unique_ptr<NibOwner>()> &makeOwner) {
  // Without its description the app would run half-built: no menu, no options window.
  if (const QString problem = bundleProblem(app.mainBundle()); !problem.isEmpty()) {
    log("%@", problem);
    return 1;
  }
  std::unique_ptr<NibOwner> owner = makeOwner();
  std::unique_ptr<Nib> nib = Nib::loadMain(*owner, app);
  if (!nib)
    return 1;
  owner->awakeFromNib();
  if (ApplicationDelegate *delegate = app.delegate())
    delegate->applicationDidFinishLaunching({QStringLiteral("ApplicationDidFinishLaunching"), &app});
  const int status = app.run();
  app.setDelegate(nullptr);
  owner.reset();
  nib.reset();
  return status;
}

} // namespace platform
