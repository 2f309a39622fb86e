#pragma once

#include "platform/desktop/Object.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace platform {

class Application;

// The object the interface description is connected to: it receives the outlets by name and,
// once they are all set, `awakeFromNib`.
class NibOwner : public Responder {
public:
  // Called for every named object of the description; unknown names are ignored.
  virtual void setOutlet(const QString &name, const std::shared_ptr<QObject> &object) = 0;
  virtual void awakeFromNib() = 0;
};

// A loaded interface description (a Qt Designer .ui file): the remote panel with its controls,
// the status menu and the options window.
class Nib {
public:
  ~Nib();
  // None when the file cannot be read.
  static std::unique_ptr<Nib> load(const QString &path);
  // The bundle's main description ("MainMenu.ui") connected to its owner; without one (logged),
  // the owner still becomes the application's delegate and every outlet stays none.
  static std::unique_ptr<Nib> loadMain(NibOwner &owner, Application &app);

  std::shared_ptr<QObject> objectNamed(const QString &name) const;
  const std::vector<std::pair<QString, std::shared_ptr<QObject>>> &namedObjects() const { return objects_; }
  // Outlets by name; every control's target, every window's delegate and the application's
  // delegate become the owner.
  void connect(NibOwner &owner, Application *app);

private:
  Nib() = default;
  std::vector<std::pair<QString, std::shared_ptr<QObject>>> objects_;
  std::unique_ptr<QWidget> root_;
};

} // namespace platform
