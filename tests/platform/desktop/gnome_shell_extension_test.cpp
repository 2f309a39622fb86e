// The app's side of the GNOME Shell extension on a bus of the test's own: the test plays the
// extension (it owns the extension's name and calls the app's interface) and the shell.
#include "platform/desktop/GnomeShellExtension.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/Window.h"

#include "tests/support/BusMonitor.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::GnomeShellExtension;
using platform::TrayClick;
using testing_support::waitFor;

// A private bus with one connection for the app and one for the extension. They are separate
// because the bus gives each connection a unique name, and that is how the app tells its callers
// apart. The members are built in the order written, so bus has to stay first.
struct Bus {
  testing_support::PrivateBus bus;
  QDBusConnection app = bus.connect();
  QDBusConnection extension = bus.connect();
  testing_support::LogCapture log;

  // Waits for the bus daemon's answer, so the name is owned on return. The app's side hears of it
  // later, when the event loop runs, which is why tests follow this with waitFor. The assertion
  // leaves just this function, not the test.
  void own(QDBusConnection &c, const QString &name) {
    ASSERT_EQ(c.interface()->registerService(name).value(), QDBusConnectionInterface::ServiceRegistered);
  }
};

// A call on the app's interface, answered.
QDBusMessage call(QDBusConnection &from, const QString &method, const QList<QVariant> &args,
                  const QString &interface = GnomeShellExtension::InterfaceName) {
  QDBusMessage m = QDBusMessage::createMethodCall(GnomeShellExtension::ServiceName, GnomeShellExtension::ObjectPath,
                                                  interface, method);
  m.setArguments(args);
  // Must not block: the object that answers lives in this same thread and needs the event loop,
  // which waitFor keeps turning. A blocking call would sit out its timeout with nobody to answer.
  QDBusPendingCall pending = from.asyncCall(m, 5000);
  waitFor([&] { return pending.isFinished(); });
  // If the call has not finished, this is an invalid message, which is neither a reply nor an
  // error and so fails the callers' type checks.
  return pending.reply();
}

QList<QVariant> activateArgs(const QString &token = QStringLiteral("gnome-shell/Lumitack Remote/31-2-rig_TIME93")) {
  // Click x and y, then the icon's x, y, width and height, then the activation token: the
  // signature (iiiiiis).
  return {1099, 16, 1070, 0, 58, 32, token};
}

// Counts and keeps what the object signals. Create it before the event of interest, as earlier
// signals are lost. The lambdas hold this object's address, so it must not be copied or moved.
struct Recorder {
  explicit Recorder(GnomeShellExtension &e) {
    QObject::connect(&e, &GnomeShellExtension::clicked, [this](const TrayClick &c) { clicks.push_back(c); });
    QObject::connect(&e, &GnomeShellExtension::closeRequested, [this] { ++closes; });
    QObject::connect(&e, &GnomeShellExtension::enabledChanged, [this](bool on) { enabled.push_back(on); });
  }
  std::vector<TrayClick> clicks;
  int closes = 0;
  // Each change in order, so a signal sent twice for the same state would show up as well.
  std::vector<bool> enabled;
};

TEST(GnomeShellExtension, IsEnabledWhileTheExtensionOwnsItsName) {
  Bus b;
  ASSERT_TRUE(b.bus.isRunning());
  GnomeShellExtension e(b.app);
  Recorder r(e);
  EXPECT_TRUE(e.isReachable());
  EXPECT_FALSE(e.isEnabled());
  b.own(b.extension, GnomeShellExtension::ExtensionName);
  // The change of owner reaches the app as a bus signal, so it has to be waited for.
  ASSERT_TRUE(waitFor([&] { return e.isEnabled(); }));
  b.extension.interface()->unregisterService(GnomeShellExtension::ExtensionName);
  ASSERT_TRUE(waitFor([&] { return !e.isEnabled(); }));
  // Two changes of owner, two signals: the app must not announce the state it started in.
  EXPECT_EQ(r.enabled, (std::vector<bool>{true, false}));
  EXPECT_TRUE(b.log.contains(QStringLiteral("GNOME Shell extension: enabled, it shows the icon")));

  // Started while the extension runs: enabled from the start.
  b.own(b.extension, GnomeShellExtension::ExtensionName);
  // The first object still exists and its connection still owns the app's bus name. It is released
  // here so that the second one can take it.
  b.app.interface()->unregisterService(GnomeShellExtension::ServiceName);
  GnomeShellExtension later(b.bus.connect());
  // Checked without a wait, so the constructor itself has to ask whether the extension's name
  // already has an owner.
  EXPECT_TRUE(later.isEnabled());
}

TEST(GnomeShellExtension, KnowsWhetherGnomeShellRuns) {
  Bus b;
  GnomeShellExtension e(b.app);
  EXPECT_FALSE(e.isShellRunning());
  // The shell's name is separate from the extension's, and gets a connection of its own: the shell
  // can run while the extension does not.
  QDBusConnection shell = b.bus.connect();
  b.own(shell, GnomeShellExtension::ShellName);
  EXPECT_TRUE(waitFor([&] { return e.isShellRunning(); }));
}

TEST(GnomeShellExtension, ASecondCopyOfTheAppIsNotReachable) {
  Bus b;
  GnomeShellExtension first(b.app);
  // Needs its own connection, as a bus name belongs to a connection and not to an object. The
  // first keeps the name and stays reachable; the second reports the clash in the log.
  GnomeShellExtension second(b.bus.connect());
  EXPECT_TRUE(first.isReachable());
  EXPECT_FALSE(second.isReachable());
  EXPECT_TRUE(b.log.contains(QStringLiteral("GNOME Shell extension: the bus name com.lumitack.Remote is taken (another "
                                            "copy of the app?): the extension cannot reach this one")));
}

TEST(GnomeShellExtension, ActivateFromTheExtensionIsAClickAtItsButton) {
  Bus b;
  GnomeShellExtension e(b.app);
  Recorder r(e);
  b.own(b.extension, GnomeShellExtension::ExtensionName);
  // Straight away: the app may not have heard of the extension's start yet.
  const QDBusMessage reply = call(b.extension, QStringLiteral("Activate"), activateArgs());
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // No further wait: the click must have been signalled by the time the reply is back. The size is
  // asserted because the next line takes the first element.
  ASSERT_EQ(r.clicks.size(), 1u);
  const TrayClick &c = r.clicks[0];
  EXPECT_EQ(c.place, TrayClick::Place::Screen);
  EXPECT_EQ(c.position, QPoint(1099, 16));
  // The rectangle is x 1070, y 0, width 58, height 32, so the click at 1099 lies on the button.
  // Passing the last two as a corner instead of a size would fail here.
  EXPECT_EQ(c.icon, QRect(1070, 0, 58, 32));
  EXPECT_EQ(c.activationToken, QStringLiteral("gnome-shell/Lumitack Remote/31-2-rig_TIME93"));
  // Marks the click as coming from the extension.
  EXPECT_EQ(c.host, QStringLiteral("gnome-extension"));

  EXPECT_EQ(call(b.extension, QStringLiteral("Close"), {}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(r.closes, 1);
}

// Each refusal has to show in three ways: a D-Bus error with the right name and text, no click or
// close signalled, and a log line naming the method, the caller and the reason.
TEST(GnomeShellExtension, RefusesWhatIsNotAWellFormedCallFromTheExtension) {
  struct Case {
    const char *name;
    // Chooses the connection that makes the call: the one that owns the extension's name, or a
    // stranger.
    bool fromExtension;
    QString interface;
    QString method;
    QList<QVariant> args;
    QString error;
    // The error message sent back, which also ends the log line.
    QString why;
  };
  const QString iface = GnomeShellExtension::InterfaceName;
  // The range rows change a single value of a good call: y becomes 100000, or the icon's width
  // becomes -58. The last row uses a standard D-Bus interface and must be refused as well.
  const QList<Case> cases = {
      {"another program", false, iface, QStringLiteral("Activate"), activateArgs(),
       QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
       QStringLiteral("only the GNOME Shell extension may call it")},
      {"another program closing",
       false,
       iface,
       QStringLiteral("Close"),
       {},
       QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
       QStringLiteral("only the GNOME Shell extension may call it")},
      {"wrong arguments",
       true,
       iface,
       QStringLiteral("Activate"),
       {1099, 16},
       QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
       QStringLiteral("Activate takes (iiiiiis), not (ii)")},
      {"off any screen",
       true,
       iface,
       QStringLiteral("Activate"),
       {1099, 100000, 1070, 0, 58, 32, QString()},
       QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
       QStringLiteral("the position or the icon's size is off any screen")},
      {"a negative icon",
       true,
       iface,
       QStringLiteral("Activate"),
       {1099, 16, 1070, 0, -58, 32, QString()},
       QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
       QStringLiteral("the position or the icon's size is off any screen")},
      {"Close with arguments",
       true,
       iface,
       QStringLiteral("Close"),
       {true},
       QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
       QStringLiteral("Close takes no arguments")},
      {"an unknown method",
       true,
       iface,
       QStringLiteral("Open"),
       {},
       QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
       QStringLiteral("no such method")},
      {"another interface",
       true,
       QStringLiteral("org.freedesktop.DBus.Properties"),
       QStringLiteral("GetAll"),
       {iface},
       QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
       QStringLiteral("no such interface")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new bus for each row, so that the names are free and the log and the recorder start empty.
    Bus b;
    GnomeShellExtension e(b.app);
    Recorder r(e);
    // Done for the stranger's rows too. The extension is then present while another program calls,
    // so the refusal has to rest on who the caller is.
    b.own(b.extension, GnomeShellExtension::ExtensionName);
    QDBusConnection stranger = b.bus.connect();
    QDBusConnection &from = c.fromExtension ? b.extension : stranger;
    const QDBusMessage reply = call(from, c.method, c.args, c.interface);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), c.error);
    EXPECT_EQ(reply.errorMessage(), c.why);
    EXPECT_TRUE(r.clicks.empty());
    EXPECT_EQ(r.closes, 0);
    // baseService() is the caller's unique bus name, which even a program that owns no other name
    // has.
    EXPECT_TRUE(b.log.contains(
        QStringLiteral("GNOME Shell extension: %1 from %2 refused: %3").arg(c.method, from.baseService(), c.why)))
        << b.log.lines.join(QLatin1Char('\n')).toStdString();
  }
}

TEST(GnomeShellExtension, ATokenThatIsNotALineOfTextIsDroppedAndTheClickCounts) {
  // A line feed inside, 513 characters, and a lone control character. The log gives the length and
  // not the token itself: 3, 513 and 1.
  const QList<QString> tokens = {QStringLiteral("a\nb"), QString(513, QLatin1Char('a')), QStringLiteral("\x7f")};
  for (const QString &token : tokens) {
    Bus b;
    GnomeShellExtension e(b.app);
    Recorder r(e);
    b.own(b.extension, GnomeShellExtension::ExtensionName);
    // A bad token is no reason to refuse: the call still gets a normal reply and the click
    // arrives, just without a token.
    EXPECT_EQ(call(b.extension, QStringLiteral("Activate"), activateArgs(token)).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(r.clicks.size(), 1u);
    EXPECT_EQ(r.clicks[0].activationToken, QString());
    EXPECT_TRUE(b.log.contains(
        QStringLiteral("GNOME Shell extension: Activate: activation token dropped (%1 characters, not a line of text)")
            .arg(token.size())));
  }
}

TEST(GnomeShellExtension, TellsTheExtensionWhenTheMenuShows) {
  Bus b;
  GnomeShellExtension e(b.app);
  // Has to be listening before the signals go out, since the bus does not repeat them for a
  // latecomer.
  testing_support::BusMonitor monitor(
      b.bus, QStringLiteral("type='signal',interface='com.lumitack.Remote.Shell',member='MenuShownChanged'"));
  ASSERT_TRUE(monitor.isRunning());
  e.setMenuShown(true);
  e.setMenuShown(false);
  // The text the monitor prints for a signal from the app's connection with no destination, that
  // is, a broadcast. Two are expected, one for each call above.
  const QString header = QStringLiteral("sender=%1 -> destination=(null destination)").arg(b.app.baseService());
  ASSERT_TRUE(waitFor([&] { return monitor.text().count(header) == 2; })) << monitor.text().toStdString();
  const QString text = monitor.text();
  EXPECT_TRUE(text.contains(QStringLiteral("path=/com/lumitack/Remote; interface=com.lumitack.Remote.Shell; "
                                           "member=MenuShownChanged")));
  // The state travels as a boolean argument, and shown must come before hidden.
  EXPECT_LT(text.indexOf(QStringLiteral("boolean true")), text.indexOf(QStringLiteral("boolean false")));
}

// The status item with the extension: its tray icon off while the extension runs, the extension's
// clicks open its menu at the button, Close closes it, and the extension hears of both.
TEST(GnomeShellExtension, DrivesTheStatusItemsMenu) {
  Bus b;
  // A bare pointer because setParent below hands it to the item, which then deletes it.
  auto *e = new GnomeShellExtension(b.app);
  // The item's own D-Bus side on the test's bus too.
  platform::StatusBar::systemStatusBar().setBusAddress(b.bus.address());
  std::unique_ptr<platform::StatusItem> item =
      platform::StatusBar::systemStatusBar().statusItemWithLength(platform::VariableStatusItemLength);
  // systemStatusBar() is shared by the whole process, so the address is put back once the item
  // exists. Otherwise items made by later tests would look for this test's bus.
  platform::StatusBar::systemStatusBar().setBusAddress(QString());
  e->setParent(item.get());
  platform::Menu menu;
  menu.addItem(std::make_shared<platform::MenuItem>(QStringLiteral("Options…")));
  item->setMenu(&menu);
  item->useGnomeShellExtension(e);
  std::vector<bool> needs;
  QObject::connect(item.get(), &platform::StatusItem::needsShellExtensionChanged,
                   [&](bool needed) { needs.push_back(needed); });
  // Without a shell on the bus nothing is needed and nothing else shows the icon.
  EXPECT_FALSE(item->isShownElsewhere());
  EXPECT_FALSE(item->needsShellExtension());

  QDBusConnection shell = b.bus.connect();
  b.own(shell, GnomeShellExtension::ShellName);
  // The shell runs but the extension does not: this is the state in which the item asks for it.
  ASSERT_TRUE(waitFor([&] { return item->needsShellExtension(); }));
  b.own(b.extension, GnomeShellExtension::ExtensionName);
  ASSERT_TRUE(waitFor([&] { return item->isShownElsewhere(); }));
  EXPECT_EQ(item->backend(), platform::StatusItem::Backend::None) << "no tray icon besides the extension's";
  EXPECT_FALSE(item->needsShellExtension());
  // One change when the shell appeared and one when the extension did, with nothing repeated in
  // between.
  EXPECT_EQ(needs, (std::vector<bool>{true, false}));

  // Started before the menu opens, so that it catches the signal for showing as well as the one
  // for hiding.
  testing_support::BusMonitor monitor(b.bus, QStringLiteral("type='signal',member='MenuShownChanged'"));
  // A button well inside the offscreen screen (800x600).
  ASSERT_EQ(call(b.extension, QStringLiteral("Activate"), {310, 16, 300, 0, 40, 32, QString()}).type(),
            QDBusMessage::ReplyMessage);
  // Asserted, as the next step reaches through the menu's window.
  ASSERT_TRUE(menu.isOpen());
  // Hanging from the button (where exactly along it is the menu's own rule).
  const QRect shown = menu.window()->qtWidget()->geometry();
  // The button begins at y 0 and is 32 high, so the menu starts right below it.
  EXPECT_EQ(shown.top(), 32);
  // Asks for no more than an overlap: the button covers x 300 to 339, and the menu has to share
  // some of that range.
  EXPECT_TRUE(shown.left() <= 340 && shown.right() >= 300) << shown.left() << "-" << shown.right();
  ASSERT_EQ(call(b.extension, QStringLiteral("Close"), {}).type(), QDBusMessage::ReplyMessage);
  EXPECT_FALSE(menu.isOpen());
  // Waits for the later of the two signals. The bus keeps one sender's messages in order, so the
  // earlier one is in the text by then.
  ASSERT_TRUE(waitFor([&] { return monitor.text().contains(QStringLiteral("boolean false")); }));
  EXPECT_LT(monitor.text().indexOf(QStringLiteral("boolean true")),
            monitor.text().indexOf(QStringLiteral("boolean false")));

  // The extension goes (disabled, or the shell's screen lock): the tray icon comes back.
  b.extension.interface()->unregisterService(GnomeShellExtension::ExtensionName);
  EXPECT_TRUE(waitFor([&] { return !item->isShownElsewhere(); }));
  // The same item has to bring its own tray icon back, without being created anew.
  EXPECT_NE(item->backend(), platform::StatusItem::Backend::None);
}

} // namespace
