#pragma once

#include <QObject>
#include <QString>

namespace platform {

// An action is named by its selector text ("showMenu", "buttonVolPlus").
using Selector = QString;

// Something that can carry out named actions; the application's delegate ends every chain.
class Responder {
public:
  virtual ~Responder() = default;
  // True when the action was carried out.
  virtual bool tryToPerform(const Selector &action, QObject *sender) = 0;
};

// A notice sent to a delegate; `object` is what it concerns (the field that changed, say).
struct Notification {
  QString name;
  QObject *object = nullptr;
};

} // namespace platform
