/*
 * Answers D-Bus calls on the session bus and turns the accepted ones into Qt signals. A call
 * enters handleMessage, is checked for interface, method, sender and arguments in that order, gets
 * its reply, and leaves as clicked or closeRequested. A service watcher feeds ownerChanged, and
 * the owner recorded there serves twice: it decides isEnabled, and callers' addresses are compared
 * with it. The constructor claims the service name last, so whoever finds the name on the bus
 * finds the object behind it.
 */
#include "platform/desktop/GnomeShellExtension.h"

#include "platform/foundation/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>

#include <array>
#include <cstdlib>

namespace platform {
namespace {

// Screen coordinates beyond this are no real screen's; they would overflow rectangle sums.
constexpr int kMaxCoordinate = 65535;
// An xdg-activation token is a short line of text (GNOME Shell's are about 60 characters).
constexpr qsizetype kMaxTokenLength = 512;

// Refuses control characters below 0x20 and DEL (0x7f), line breaks among them. An empty token
// passes, so a click without one is accepted and not logged as dropped.
bool isTokenText(const QString &token) {
  if (token.size() > kMaxTokenLength)
    return false;
  for (const QChar c : token)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      return false;
  return true;
}

} // namespace

// The object at ObjectPath. Every call is checked here, so that nothing another program sends
// reaches the menu unless it is a well-formed call from the extension.
class GnomeShellExtension::Object final : public QDBusVirtualObject {
public:
  explicit Object(GnomeShellExtension *owner) : owner_(owner) {}

  // Qt generates no description for a virtual object, so this XML is written by hand. Activate's
  // arguments here, six "i" and one "s", must stay in step with the "iiiiiis" that handleMessage
  // compares.
  QString introspect(const QString &) const override {
    return QStringLiteral("<interface name=\"%1\">"
                          "<method name=\"Activate\">"
                          "<arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/>"
                          "<arg name=\"icon_x\" type=\"i\" direction=\"in\"/>"
                          "<arg name=\"icon_y\" type=\"i\" direction=\"in\"/>"
                          "<arg name=\"icon_width\" type=\"i\" direction=\"in\"/>"
                          "<arg name=\"icon_height\" type=\"i\" direction=\"in\"/>"
                          "<arg name=\"activation_token\" type=\"s\" direction=\"in\"/>"
                          "</method>"
                          "<method name=\"Close\"/>"
                          "<signal name=\"MenuShownChanged\"><arg name=\"shown\" type=\"b\"/></signal>"
                          "</interface>")
        .arg(InterfaceName);
  }

  // Returning false tells Qt that the message was not handled; true means a reply has gone out.
  // That is why refuse returns true after it sends its error.
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage)
      return false;
    const QString method = message.member();
    const auto refuse = [&](QDBusError::ErrorType type, const QString &why) {
      log("GNOME Shell extension: %@ from %@ refused: %@", method, message.service(), why);
      connection.send(message.createErrorReply(type, why));
      return true;
    };
    // D-Bus lets a caller leave the interface out, so an empty one is accepted.
    if (!message.interface().isEmpty() && message.interface() != InterfaceName)
      return refuse(QDBusError::UnknownInterface, QStringLiteral("no such interface"));
    if (method != QLatin1String("Activate") && method != QLatin1String("Close"))
      return refuse(QDBusError::UnknownMethod, QStringLiteral("no such method"));
    // For a received message, service() is the sender's address on the bus. This check may ask the
    // bus and wait for the answer, and it comes after the two that only compare strings.
    if (!owner_->isFromExtension(message.service()))
      return refuse(QDBusError::AccessDenied, QStringLiteral("only the GNOME Shell extension may call it"));
    if (method == QLatin1String("Close")) {
      if (!message.signature().isEmpty())
        return refuse(QDBusError::InvalidArgs, QStringLiteral("Close takes no arguments"));
      // The reply goes out before the signal, because directly connected slots run inside emit and
      // the caller would otherwise wait for them.
      connection.send(message.createReply());
      emit owner_->closeRequested();
      return true;
    }
    // The signature fixes both the number and the types of the arguments. The indexing up to
    // args[6] below relies on it.
    if (message.signature() != QLatin1String("iiiiiis"))
      return refuse(QDBusError::InvalidArgs,
                    QStringLiteral("Activate takes (iiiiiis), not (%1)").arg(message.signature()));
    const QList<QVariant> args = message.arguments();
    std::array<int, 6> v{};
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = args[qsizetype(i)].toInt();
    const bool inRange = std::abs(v[0]) <= kMaxCoordinate && std::abs(v[1]) <= kMaxCoordinate &&
                         std::abs(v[2]) <= kMaxCoordinate && std::abs(v[3]) <= kMaxCoordinate && v[4] >= 0 &&
                         v[4] <= kMaxCoordinate && v[5] >= 0 && v[5] <= kMaxCoordinate;
    if (!inRange)
      return refuse(QDBusError::InvalidArgs, QStringLiteral("the position or the icon's size is off any screen"));
    TrayClick click;
    click.place = TrayClick::Place::Screen;
    // For example, Activate(100, 10, 90, 0, 24, 32, token) gives the position (100, 10) and an
    // icon 24 wide and 32 high at (90, 0).
    click.position = QPoint(v[0], v[1]);
    click.icon = QRect(v[2], v[3], v[4], v[5]);
    click.host = QStringLiteral("gnome-extension");
    click.activationToken = args[6].toString();
    if (!isTokenText(click.activationToken)) {
      // The click still counts: the shell gives the menu the keyboard without a token too.
      log("GNOME Shell extension: Activate: activation token dropped (%lu characters, not a line of text)",
          qulonglong(click.activationToken.size()));
      click.activationToken.clear();
    }
    connection.send(message.createReply());
    emit owner_->clicked(click);
    return true;
  }

private:
  // Not owned: the extension holds this object in object_, so the owner outlives it.
  GnomeShellExtension *owner_;
};

// Signals emitted in here reach nobody, since nothing can be connected yet; the state at the start
// has to be read from isEnabled, isShellRunning and isReachable. Without a bus all three stay
// false.
GnomeShellExtension::GnomeShellExtension(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus), object_(std::make_unique<Object>(this)) {
  if (!bus_.isConnected()) {
    log("GNOME Shell extension: no session bus: the extension cannot reach the app");
    return;
  }
  auto *watcher = new QDBusServiceWatcher(this);
  watcher->setConnection(bus_);
  watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher->addWatchedService(ExtensionName);
  watcher->addWatchedService(ShellName);
  QObject::connect(
      watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
      [this](const QString &name, const QString &, const QString &newOwner) { ownerChanged(name, newOwner); });
  // Asked once the watcher exists, so that no change falls between the two.
  for (const QString &name : {ExtensionName, ShellName}) {
    // A name without an owner comes back as an error reply, which is passed on as an empty owner.
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(name);
    ownerChanged(name, owner.isValid() ? owner.value() : QString());
  }
  if (!bus_.registerVirtualObject(ObjectPath, object_.get(), QDBusConnection::SingleNode)) {
    log("GNOME Shell extension: cannot put %@ on the bus: %@", ObjectPath, bus_.lastError().message());
    return;
  }
  // DontQueueService makes a taken name fail at once instead of handing it over later, when
  // reachable_ would no longer be updated.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = bus_.interface()->registerService(
      ServiceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  reachable_ = registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered;
  if (!reachable_)
    log("GNOME Shell extension: the bus name %@ is taken (another copy of the app?): the extension cannot reach "
        "this one",
        ServiceName);
}

// Runs before object_ is destroyed, so the bus drops its pointer to the object first. The name is
// released only if this instance got it.
GnomeShellExtension::~GnomeShellExtension() {
  if (!bus_.isConnected())
    return;
  bus_.unregisterObject(ObjectPath);
  if (reachable_)
    bus_.interface()->unregisterService(ServiceName);
}

void GnomeShellExtension::setMenuShown(bool shown) {
  if (!reachable_)
    return;
  QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, InterfaceName, QStringLiteral("MenuShownChanged"));
  signal << shown;
  bus_.send(signal);
}

// Called by the watcher, the constructor and isFromExtension, so the same news may come twice; an
// unchanged owner is ignored and emits nothing.
void GnomeShellExtension::ownerChanged(const QString &name, const QString &newOwner) {
  if (name == ShellName) {
    if (shellRunning_ == !newOwner.isEmpty())
      return;
    shellRunning_ = !newOwner.isEmpty();
    emit shellRunningChanged(shellRunning_);
    return;
  }
  if (name != ExtensionName || newOwner == extensionOwner_)
    return;
  // The owner can change from ":1.5" to ":1.9" without a gap. The new address is then stored for
  // the sender check, but enabledChanged stays silent because the extension was enabled before and
  // after.
  const bool wasEnabled = isEnabled();
  extensionOwner_ = newOwner;
  if (isEnabled() == wasEnabled)
    return;
  log(isEnabled() ? "GNOME Shell extension: enabled, it shows the icon" : "GNOME Shell extension: not enabled");
  emit enabledChanged(isEnabled());
}

bool GnomeShellExtension::isFromExtension(const QString &sender) {
  if (!sender.isEmpty() && sender == extensionOwner_)
    return true;
  // The call may have come before the news of the extension's start: ask the bus.
  const QDBusReply<QString> owner = bus_.interface()->serviceOwner(ExtensionName);
  // Going through ownerChanged keeps the state in step: enabledChanged is emitted before the
  // signal of the call being checked.
  ownerChanged(ExtensionName, owner.isValid() ? owner.value() : QString());
  return !sender.isEmpty() && sender == extensionOwner_;
}

} // namespace platform
