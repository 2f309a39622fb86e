// The tray icon on a real private bus, with a tray host of the test's own that plays the
// StatusNotifierWatcher and calls the item as panels do.
#include "platform/desktop/Application.h"
#include "platform/desktop/DBusMenuExporter.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/Window.h"

#include "tests/support/BusMonitor.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QWidget>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <utility>

namespace {

using platform::StatusItem;
using testing_support::waitFor;

// Used both to address calls to the item and to find its section in the introspection XML and its
// name in the monitored signals, so one wrong letter here fails several tests at once.
constexpr const char *ItemInterface = "org.kde.StatusNotifierItem";
constexpr const char *MenuInterface = "com.canonical.dbusmenu";

platform::Application *app() { return platform::Application::shared(); }

// The host side: owns org.kde.StatusNotifierWatcher on a connection of its own and lists what
// registers with it.
class FakeWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
  // AnswerLater: holds each registration's answer until answer().
  enum class Mode { Accept, Refuse, AnswerLater };
  // `replaceable`: another watcher may take the name over at once, as on a restart in place.
  FakeWatcher(const QString &address, Mode mode = Mode::Accept, bool replacing = false)
      : bus(QDBusConnection::connectToBus(address, QStringLiteral("fake-watcher-%1").arg(++count))), mode_(mode) {
    // Only slots marked Q_SCRIPTABLE are callable over the bus, while every Q_PROPERTY is
    // readable. The object goes on the bus before the name is claimed, so whoever reacts to the
    // name appearing finds the object already there.
    bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                       QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties);
    // Both options keep this connection out of the name's queue, so `owns` is true only if the
    // name is held at once. Without `replacing`, a name still held by another watcher makes it
    // false. AllowReplacement is given in either case, which is what lets a later watcher with
    // `replacing` take the name from this one.
    owns = bus.interface()
               ->registerService(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                 replacing ? QDBusConnectionInterface::ReplaceExistingService
                                           : QDBusConnectionInterface::DontQueueService,
                                 QDBusConnectionInterface::AllowReplacement)
               .value() == QDBusConnectionInterface::ServiceRegistered;
  }
  // Qt keeps named connections in a global table. Dropping the entry lets the connection close
  // when `bus`, the last copy here, is destroyed, and the watcher name goes with it if it was
  // still held.
  ~FakeWatcher() override { QDBusConnection::disconnectFromBus(bus.name()); }
  // What a watcher that quits does to the name.
  void leave() { bus.interface()->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")); }
  // Sends the held replies in the order the calls came in. The list is emptied by the exchange
  // before the loop, so a second answer() can't reply to the same call twice.
  void answer() {
    for (const QDBusMessage &call : std::exchange(unanswered_, {}))
      bus.send(call.createReply());
  }

  QStringList registeredItems() const { return registrations; }
  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

  QDBusConnection bus;
  bool owns = false;
  // Each accepted call appends, repeats included, so tests can count registrations as well as look
  // for a name. Refused calls are not listed.
  QStringList registrations;

public Q_SLOTS:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service) {
    // The error text travels back to the item, and the refusal test looks for it in the item's log
    // line. Nothing is recorded, so registeredWith() can't succeed with a refusing watcher.
    if (mode_ == Mode::Refuse) {
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("no items today"));
      return;
    }
    // Recorded before any reply goes out. In AnswerLater mode a test can therefore see that the
    // call has arrived while the item is still waiting for its answer.
    registrations << service;
    if (mode_ == Mode::AnswerLater) {
      // Without this QtDBus would reply by itself as soon as the slot returns. message() is valid
      // only during the call, so a copy is kept for answer() to build the reply from.
      setDelayedReply(true);
      unanswered_ << message();
    }
  }

private:
  // Makes each connection name unique in the process. connectToBus() with a name already in use
  // returns the existing connection, and two watchers would then be one peer on the bus, unable to
  // replace each other.
  static inline int count = 0;
  Mode mode_;
  QList<QDBusMessage> unanswered_;
};

// The application's delegate for the test: records each action the tray sends.
struct ActionRecorder final : platform::ApplicationDelegate, platform::Responder {
  QStringList actions;
  // Optional step a test runs after the action is recorded, for instance to open a menu as the
  // real application would. Empty by default, hence the check before the call.
  std::function<void(const platform::Selector &)> also;
  bool tryToPerform(const platform::Selector &action, QObject *) override {
    actions << action;
    if (also)
      also(action);
    // Claims every action as handled, whatever its name, so a test must compare `actions` to
    // notice one it didn't expect.
    return true;
  }
};

class Tray : public ::testing::Test {
protected:
  // The bus address has to be set before a test makes its item, so that the item looks for a
  // watcher on the private bus. The ASSERTs end the set-up early, and gtest then skips the test
  // body.
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "the private dbus-daemon started";
    platform::StatusBar::systemStatusBar().setBusAddress(bus.address());
    client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray-test-host"));
    ASSERT_TRUE(client.isConnected());
    app()->setDelegate(&recorder);
  }

  // The order matters. The menu closes while the item still exists, and the item goes before the
  // watchers, so it doesn't see them leave. The delegate and the bus address belong to shared
  // objects that outlive the test, so both are reset before the recorder and the private bus are
  // destroyed.
  void TearDown() override {
    menu.cancelTracking();
    item.reset();
    watchers.clear();
    app()->setDelegate(nullptr);
    platform::StatusBar::systemStatusBar().setBusAddress(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-host"));
  }

  // The watchers are held by pointer, so a returned reference stays valid when a later call grows
  // the vector. They all live until TearDown; a test that wants one gone from the name calls
  // leave() or starts another with `replacing`.
  FakeWatcher &startWatcher(FakeWatcher::Mode mode = FakeWatcher::Mode::Accept, bool replacing = false) {
    watchers.push_back(std::make_unique<FakeWatcher>(bus.address(), mode, replacing));
    EXPECT_TRUE(watchers.back()->owns);
    return *watchers.back();
  }

  StatusItem &makeItem() {
    item = platform::StatusBar::systemStatusBar().statusItemWithLength(platform::VariableStatusItemLength);
    // The first backend is chosen before anyone can connect to the signal, so it is recorded by
    // hand. `backends` thus starts with the initial state, and each later entry is one change.
    backends.push_back(item->backend());
    QObject::connect(item.get(), &StatusItem::backendChanged, item.get(),
                     [this](StatusItem::Backend b) { backends.push_back(b); });
    return *item;
  }

  // The registered item's name, once the watcher has it.
  bool registeredWith(FakeWatcher &watcher) {
    // The watcher lists a name before its reply is sent, so the list alone would be true too
    // early. Asking the item as well makes sure that it counts itself as shown. The lambda tests
    // `item` first because it is null until makeItem().
    return waitFor([&] {
      return item && !item->serviceNameForTesting().isEmpty() && item->isShownInTray() &&
             watcher.registrations.contains(item->serviceNameForTesting());
    });
  }

  bool nameOnBus(const QString &name) { return client.interface()->isServiceRegistered(name).value(); }

  // A call as a host makes it, answered while the event loop runs.
  QDBusMessage call(const QString &path, const char *interface, const QString &method, const QVariantList &args = {}) {
    // The item lives in this same process, so a blocking call would stop the event loop that has
    // to answer it. The call is sent asynchronously and the loop runs until the reply is in.
    QDBusMessage message =
        QDBusMessage::createMethodCall(item->serviceNameForTesting(), path, QString::fromLatin1(interface), method);
    message.setArguments(args);
    QDBusPendingCall pending = client.asyncCall(message, 5000);
    // Longer than the call's own 5000 ms timeout, so a call without an answer ends as an error
    // reply that the caller can check, before this wait gives up.
    waitFor([&] { return pending.isFinished(); }, 6000);
    return pending.reply();
  }
  QDBusMessage callItem(const QString &method, const QVariantList &args = {}) {
    return call(QStringLiteral("/StatusNotifierItem"), ItemInterface, method, args);
  }
  QDBusMessage callMenu(const QString &method, const QVariantList &args = {}) {
    return call(QStringLiteral("/MenuBar"), MenuInterface, method, args);
  }
  QVariantMap properties(const QString &path, const char *interface) {
    const QDBusMessage reply =
        call(path, "org.freedesktop.DBus.Properties", QStringLiteral("GetAll"), {QString::fromLatin1(interface)});
    // A reply without arguments gives an empty map. Lookups then return default values, so the
    // test fails at its expectations and doesn't crash on at(0).
    return reply.arguments().isEmpty() ? QVariantMap()
                                       : qdbus_cast<QVariantMap>(reply.arguments().at(0).value<QDBusArgument>());
  }
  QVariantMap itemProperties() { return properties(QStringLiteral("/StatusNotifierItem"), ItemInterface); }
  platform::SniIconPixmapList itemPixmaps() {
    // QtDBus has no built-in type for an array of structs, so the value arrives as a raw
    // QDBusArgument and is unpacked here by the type's own operator.
    return qdbus_cast<platform::SniIconPixmapList>(
        itemProperties().value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
  }

  // Matches only the start of a line, so a shorter prefix counts more: "Tray:" alone counts each
  // line that begins with it, while a prefix ending in a watcher's bus name counts that watcher's
  // lines only.
  int logged(const QString &prefix) {
    return int(
        std::count_if(log.lines.begin(), log.lines.end(), [&](const QString &l) { return l.startsWith(prefix); }));
  }

  // Members are destroyed in reverse order, so the bus declared first outlives all that connects
  // to it, and `menu` outlives the item that holds a pointer to it.
  testing_support::PrivateBus bus;
  testing_support::LogCapture log;
  ActionRecorder recorder;
  // A placeholder without a connection, as QDBusConnection has no default constructor. SetUp
  // assigns the real one.
  QDBusConnection client{QString()};
  std::vector<std::unique_ptr<FakeWatcher>> watchers;
  platform::Menu menu;
  std::unique_ptr<StatusItem> item;
  std::vector<StatusItem::Backend> backends;
};

TEST_F(Tray, RegistersItsOwnNameWithTheWatcherAndShowsNoXEmbedIcon) {
  FakeWatcher &watcher = startWatcher();
  makeItem();
  ASSERT_TRUE(registeredWith(watcher));
  const QString name = item->serviceNameForTesting();
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral("^org\\.kde\\.StatusNotifierItem-%1-[0-9]+$").arg(QCoreApplication::applicationPid()))
                  .match(name)
                  .hasMatch())
      << name.toStdString();
  EXPECT_EQ(watcher.registrations, QStringList{name}) << "registered once";
  // A single entry means the item began on this backend: with a watcher already present there was
  // not even a short XEmbed phase.
  EXPECT_EQ(backends, std::vector<StatusItem::Backend>{StatusItem::Backend::StatusNotifierItem});
  EXPECT_EQ(logged(QStringLiteral("Tray: StatusNotifierItem registered with ") + watcher.bus.baseService()), 1)
      << log.lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Tray, UsesXEmbedOnlyWhileNoWatcherIsThereAndFollowsWatchersThatComeAndGo) {
  makeItem();
  EXPECT_EQ(item->backend(), StatusItem::Backend::XEmbed);
  EXPECT_TRUE(item->serviceNameForTesting().isEmpty());
  EXPECT_EQ(logged(QStringLiteral("Tray: no StatusNotifierWatcher, using the XEmbed tray")), 1);

  // A watcher that starts after the app (a Wayland panel late at log-in) still gets the item.
  const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
  FakeWatcher *first = &startWatcher();
  ASSERT_TRUE(registeredWith(*first));
  EXPECT_EQ(itemPixmaps().size(), platform::TrayIcons::pixmapSizes().size()) << "pictures made on joining the bus";

  first->leave();
  // Losing the watcher is noticed through a bus signal, so the switch needs the event loop to run
  // and can't be checked straight after leave().
  ASSERT_TRUE(waitFor([&] { return item->backend() == StatusItem::Backend::XEmbed; }));
  EXPECT_EQ(logged(QStringLiteral("Tray: the StatusNotifierWatcher left, using the XEmbed tray")), 1);
  // `first` has left the name but still exists, as the fixture owns it, so its list can be read.
  // value(0) gives an empty string if nothing was registered, where at(0) would assert.
  EXPECT_TRUE(waitFor([&] { return !nameOnBus(first->registrations.value(0)); }))
      << "the item's name leaves the bus, so no host keeps a second icon";

  FakeWatcher &second = startWatcher();
  ASSERT_TRUE(registeredWith(second));
  EXPECT_TRUE(item->serviceNameForTesting().startsWith(name));
  using B = StatusItem::Backend;
  // The whole history is compared, so an extra switch, a repeated signal or a missed one fails
  // even if the final state is right.
  EXPECT_EQ(backends, (std::vector<B>{B::XEmbed, B::StatusNotifierItem, B::XEmbed, B::StatusNotifierItem}))
      << "one switch per change, never both";
}

TEST_F(Tray, RegistersAgainWithAWatcherThatTakesTheNameOverInPlace) {
  FakeWatcher &old = startWatcher();
  makeItem();
  ASSERT_TRUE(registeredWith(old));
  // The daemon hands the name from one owner to the next in one step, so there is no moment
  // without a watcher. The item has to notice the new owner and not just wait for the name to
  // vanish.
  FakeWatcher &restarted = startWatcher(FakeWatcher::Mode::Accept, true);
  ASSERT_TRUE(registeredWith(restarted));
  EXPECT_EQ(backends, std::vector<StatusItem::Backend>{StatusItem::Backend::StatusNotifierItem})
      << "no XEmbed icon in between";
  // The prefix leaves out the watcher's bus name and so counts both registrations: one with the
  // old watcher, one with the restarted one.
  EXPECT_EQ(logged(QStringLiteral("Tray: StatusNotifierItem registered with ")), 2);
}

TEST_F(Tray, AWatcherThatRefusesLeavesTheXEmbedIconUntilAnotherComes) {
  FakeWatcher &refusing = startWatcher(FakeWatcher::Mode::Refuse);
  makeItem();
  ASSERT_TRUE(waitFor([&] { return item->backend() == StatusItem::Backend::XEmbed; }));
  // The line begins with the refusing watcher's unique bus name; the next check finds its error
  // text in exactly one line. Together they tie the refusal to the peer that gave it.
  EXPECT_EQ(logged(QStringLiteral("Tray: ") + refusing.bus.baseService()), 1)
      << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(log.lines.filter(QStringLiteral("refused the StatusNotifierItem (no items today), using the XEmbed tray"))
                  .size() == 1);
  // The name must be free first: the next watcher starts without `replacing`, and startWatcher()
  // would fail its ownership check while this one still held it.
  refusing.leave();
  FakeWatcher &next = startWatcher();
  ASSERT_TRUE(registeredWith(next));
}

TEST_F(Tray, WithoutAnyBusTheIconIsXEmbedWithOneLine) {
  // Replaces the address from SetUp, and must come before makeItem() so that the item never sees
  // the working bus.
  platform::StatusBar::systemStatusBar().setBusAddress(QStringLiteral("unix:path=/nonexistent/bus"));
  makeItem();
  item->addMenuEntry(QStringLiteral("Quit"), QStringLiteral("quitApp"));
  EXPECT_EQ(item->backend(), StatusItem::Backend::XEmbed);
  // The two counts work as a pair: the first says there is only one tray line in all, the second
  // says which one it is. The menu entry added above must not cause another.
  EXPECT_EQ(logged(QStringLiteral("Tray:")), 1) << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(logged(QStringLiteral("Tray: no D-Bus session bus (")), 1);
  item->setShownElsewhere(true);
  EXPECT_EQ(item->backend(), StatusItem::Backend::None);
  item->setShownElsewhere(false);
  EXPECT_EQ(item->backend(), StatusItem::Backend::XEmbed);
}

TEST_F(Tray, HostsReadEveryPropertyTheyLookUp) {
  FakeWatcher &watcher = startWatcher();
  makeItem();
  ASSERT_TRUE(registeredWith(watcher));
  // One GetAll snapshot serves all the checks below, including the one that every property named
  // in the introspection data is also delivered.
  const QVariantMap p = itemProperties();
  EXPECT_EQ(p.value(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
  EXPECT_EQ(p.value(QStringLiteral("Id")).toString(), QStringLiteral("lumitack-remote"));
  EXPECT_EQ(p.value(QStringLiteral("Title")).toString(), QStringLiteral("Lumitack Remote"));
  EXPECT_EQ(p.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  EXPECT_EQ(p.value(QStringLiteral("WindowId")).toInt(), 0);
  EXPECT_EQ(p.value(QStringLiteral("ItemIsMenu")).toBool(), false);
  EXPECT_EQ(p.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
  EXPECT_EQ(p.value(QStringLiteral("IconName")).toString(), QStringLiteral("com.lumitack.Remote"));
  // The build tree is no data folder of the session: hosts are told where its icons are.
  EXPECT_EQ(p.value(QStringLiteral("IconThemePath")).toString(),
            QDir::cleanPath(QStringLiteral(LUMITACK_BUILD_DIR "/share/icons")));
  const auto tip = qdbus_cast<platform::SniToolTip>(p.value(QStringLiteral("ToolTip")).value<QDBusArgument>());
  EXPECT_EQ(tip.title, QStringLiteral("Lumitack Remote"));

  const auto pixmaps =
      qdbus_cast<platform::SniIconPixmapList>(p.value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
  QList<int> sizes;
  for (const auto &pixmap : pixmaps) {
    sizes << pixmap.width;
    // Four bytes per pixel with no row padding: the 16-pixel picture must have 16 * 16 * 4 = 1024
    // bytes. An ASSERT, since the pixel check further down indexes into these bytes.
    ASSERT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
  }
  // The order counts too: index 1 is the 22-pixel picture, and this test and the highlight test
  // both pick it by that index.
  EXPECT_EQ(sizes, (QList<int>{16, 22, 24, 32, 48, 64}));
  // ARGB, most significant byte first, not premultiplied: the red power key at the top.
  const QImage png(QStringLiteral(LUMITACK_SOURCE_DIR "/packaging/icons/hicolor/22x22/apps/com.lumitack.Remote.png"));
  // pixel() takes x, then y, so this is column 11 of row 5. The conversion gives plain, not
  // premultiplied, colour whatever format the PNG was stored in.
  const QRgb key = png.convertToFormat(QImage::Format_ARGB32).pixel(11, 5);
  const auto &p22 = pixmaps.at(1);
  // Byte offset of the same pixel: five full rows of 22 and 11 more make pixel 121, times 4 is
  // byte 484. Alpha is there, then red, green and blue at 485 to 487. The uchar casts below are
  // needed because a signed char would turn 255 into -1.
  const int at = (5 * 22 + 11) * 4;
  EXPECT_EQ(
      (QList<int>{uchar(p22.bytes[at]), uchar(p22.bytes[at + 1]), uchar(p22.bytes[at + 2]), uchar(p22.bytes[at + 3])}),
      (QList<int>{qAlpha(key), qRed(key), qGreen(key), qBlue(key)}));
  // Guards the comparison above: if the artwork moved and this spot became transparent, both sides
  // could agree on zeros and prove nothing about the byte order.
  EXPECT_GT(qRed(key), 180) << "the pixel is the red key";

  // Hosts build their proxies from the introspection data: every property must be in it.
  const QDBusMessage xml =
      call(QStringLiteral("/StatusNotifierItem"), "org.freedesktop.DBus.Introspectable", QStringLiteral("Introspect"));
  QStringList declared;
  QXmlStreamReader reader(xml.arguments().value(0).toString());
  // Set anew at each interface element, so members of the standard interfaces in the same XML are
  // left out. Entries take the form "property Category" or "signal NewIcon"; arg elements are
  // skipped as they only describe a member's parameters.
  bool inItem = false;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == QLatin1String("interface"))
      inItem = reader.attributes().value(QLatin1String("name")) == QLatin1String(ItemInterface);
    else if (reader.isStartElement() && inItem && reader.name() != QLatin1String("arg"))
      declared << reader.name().toString() + QLatin1Char(' ') +
                      reader.attributes().value(QLatin1String("name")).toString();
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  for (const char *name : {"Category", "Id", "Title", "Status", "WindowId", "IconName", "IconPixmap",
                           "IconAccessibleDesc", "IconThemePath", "ToolTip", "ItemIsMenu", "Menu"}) {
    // Checked from both sides: a property must be declared for proxies and also be present in the
    // GetAll reply.
    EXPECT_TRUE(declared.contains(QStringLiteral("property ") + QLatin1String(name))) << name;
    EXPECT_TRUE(p.contains(QLatin1String(name))) << name;
  }
  for (const char *name : {"method Activate", "method SecondaryActivate", "method ContextMenu", "method Scroll",
                           "method ProvideXdgActivationToken", "signal NewIcon", "signal NewTitle", "signal NewToolTip",
                           "signal NewStatus"})
    EXPECT_TRUE(declared.contains(QLatin1String(name))) << name;
}

// GNOME's AppIndicator extension can drop its copies of Id and Menu while it takes the
// registration in, and then removes the icon; the item sends both again for it, typed as GetAll
// gives them, and only once the watcher has answered, so that they come after that loss.
TEST_F(Tray, SendsIdAndMenuAgainOnlyOnceTheWatcherHasAnswered) {
  // Has to be running before the watcher starts, or a signal sent too early would go unseen and
  // the "nothing before the answer" check would pass for no reason.
  testing_support::BusMonitor monitor(bus, QStringLiteral("type='signal',member='PropertiesChanged'"));
  ASSERT_TRUE(monitor.isRunning());
  const auto itemSignals = [&] {
    // dbus-monitor prints a message as a header line, then its arguments indented.
    QStringList found;
    // Splits at each newline followed by a character that isn't a space, which is where a new
    // header line begins. The lookahead keeps that character in the next message.
    for (const QString &message : monitor.text().split(QRegularExpression(QStringLiteral("\n(?=\\S)"))))
      if (message.contains(QLatin1String(" path=/StatusNotifierItem; ")))
        found << message;
    return found;
  };
  FakeWatcher &watcher = startWatcher(FakeWatcher::Mode::AnswerLater);
  makeItem();
  ASSERT_TRUE(waitFor([&] { return !watcher.registrations.isEmpty(); }));
  // Sent after the registration came in: anything the item sent before it is ahead of this one.
  QDBusMessage mark = QDBusMessage::createSignal(
      QStringLiteral("/mark"), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
  // Has the same member and argument types as the signal under test, so the monitor's filter lets
  // it through, but its path is /mark, so itemSignals() doesn't count it.
  mark << QString::fromLatin1(ItemInterface) << QVariantMap() << QStringList();
  client.send(mark);
  // Seeing the mark in the output shows that the monitor has caught up. An empty list afterwards
  // means that nothing was sent, not that nothing has been printed yet.
  ASSERT_TRUE(waitFor([&] { return monitor.text().contains(QLatin1String(" path=/mark; ")); }));
  EXPECT_EQ(itemSignals(), QStringList()) << "nothing before the answer";

  watcher.answer();
  ASSERT_TRUE(registeredWith(watcher));
  ASSERT_TRUE(waitFor([&] { return !itemSignals().isEmpty(); }));
  const QVariantMap p = itemProperties();
  // Describes the full argument list: the interface name, exactly two changed properties, Id as a
  // string and Menu as an object path, then an empty list of invalidated ones. The \s+ parts
  // absorb dbus-monitor's indentation, and the final $ rules out anything further.
  const QString expected = QStringLiteral("string \"%1\"\\s+array \\[\\s+"
                                          "dict entry\\(\\s+string \"Id\"\\s+variant\\s+string \"%2\"\\s+\\)\\s+"
                                          "dict entry\\(\\s+string \"Menu\"\\s+variant\\s+object path \"%3\"\\s+\\)\\s+"
                                          "\\]\\s+array \\[\\s+\\]\\s*$")
                               .arg(QLatin1String(ItemInterface), p.value(QStringLiteral("Id")).toString(),
                                    p.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path());
  const QStringList sent = itemSignals();
  ASSERT_EQ(sent.size(), 1) << sent.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(QRegularExpression(expected).match(sent.first()).hasMatch()) << sent.first().toStdString();
  // Hosts follow the item's own connection: from anywhere else it would count for nothing.
  const QString owner = client.interface()->serviceOwner(item->serviceNameForTesting()).value();
  EXPECT_TRUE(sent.first().contains(QStringLiteral(" sender=%1 ").arg(owner))) << sent.first().toStdString();
}

TEST_F(Tray, EachClickOpensTheMenuAtTheClickAndTheNextClosesIt) {
  auto row = std::make_shared<platform::MenuItem>(QStringLiteral("row"));
  menu.addItem(row);
  FakeWatcher &watcher = startWatcher();
  makeItem().setMenu(&menu);
  ASSERT_TRUE(registeredWith(watcher));
  // All three methods must behave alike, and each round ends with the menu closed, so that the
  // next one starts from the same state.
  for (const char *method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(callItem(QLatin1String(method), {300, 200}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitFor([&] { return menu.isOpen(); }));
    EXPECT_EQ(item->lastClick().place, platform::TrayClick::Place::Screen);
    EXPECT_EQ(item->lastClick().position, QPoint(300, 200));
    EXPECT_EQ(item->lastClick().host, QStringLiteral("sni")) << "the test is no known panel";
    EXPECT_EQ(menu.window()->qtWidget()->geometry().left(), 300) << "opened at the click";
    callItem(QLatin1String(method), {300, 200});
    ASSERT_TRUE(waitFor([&] { return !menu.isOpen(); })) << "a click while open closes it";
  }
  callItem(QStringLiteral("Activate"), {0, 0});
  ASSERT_TRUE(waitFor([&] { return menu.isOpen(); }));
  EXPECT_EQ(item->lastClick().place, platform::TrayClick::Place::Unknown) << "0,0 says nothing";
  // The menu must be closed here, or the click from the shell below would close it where the test
  // expects it to open.
  menu.cancelTracking();

  // A click that our own shell extension reports goes the same way.
  platform::TrayClick fromShell;
  fromShell.place = platform::TrayClick::Place::Screen;
  fromShell.position = QPoint(640, 10);
  fromShell.activationToken = QStringLiteral("shell-token");
  fromShell.host = QStringLiteral("gnome-extension");
  // A direct call with no bus in between, so the menu's state is checked at once without
  // waitFor().
  item->clickFromHost(fromShell);
  EXPECT_TRUE(menu.isOpen());
  EXPECT_EQ(item->lastClick().activationToken, QStringLiteral("shell-token"));
  item->clickFromHost(fromShell);
  EXPECT_FALSE(menu.isOpen());
}

TEST_F(Tray, AnActivationTokenGoesWithTheNextClickOnlyAndJunkIsRefused) {
  menu.addItem(std::make_shared<platform::MenuItem>(QStringLiteral("row")));
  FakeWatcher &watcher = startWatcher();
  makeItem().setMenu(&menu);
  ASSERT_TRUE(registeredWith(watcher));
  callItem(QStringLiteral("ProvideXdgActivationToken"), {QStringLiteral("gnome-shell/1234-5-token_TIME42")});
  callItem(QStringLiteral("Activate"), {10, 10});
  ASSERT_TRUE(waitFor([&] { return menu.isOpen(); }));
  EXPECT_EQ(item->lastClick().activationToken, QStringLiteral("gnome-shell/1234-5-token_TIME42"));
  // The menu is open, so this click closes it. It still replaces lastClick(), and the empty token
  // shows that the first click used the token up.
  callItem(QStringLiteral("Activate"), {10, 10});
  EXPECT_EQ(item->lastClick().activationToken, QString()) << "used once";

  // One case each for a space, a line break and excess length. Each must be refused with an error
  // reply and one log line, hence the count of 3 below.
  for (const QString &junk :
       {QStringLiteral("two words"), QStringLiteral("line\nfeed"), QString(2000, QLatin1Char('a'))}) {
    const QDBusMessage reply = callItem(QStringLiteral("ProvideXdgActivationToken"), {junk});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  }
  EXPECT_EQ(logged(QStringLiteral("Tray: refused an activation token (")), 3);
  // A click after the refusals carries no token, so refused text wasn't kept for later. It also
  // opens the menu again, which TearDown closes.
  callItem(QStringLiteral("Activate"), {10, 10});
  EXPECT_EQ(item->lastClick().activationToken, QString());
}

TEST_F(Tray, TheIconIsHighlightedWhileTheMenuIsOpen) {
  menu.addItem(std::make_shared<platform::MenuItem>(QStringLiteral("row")));
  FakeWatcher &watcher = startWatcher();
  makeItem().setMenu(&menu);
  item->setHighlightMode(true);
  std::vector<bool> shown;
  QObject::connect(item.get(), &StatusItem::menuShownChanged, item.get(), [&](bool s) { shown.push_back(s); });
  ASSERT_TRUE(registeredWith(watcher));
  // Read before the first click, as the plain look that the open and closed states are compared
  // with below.
  const QVariantMap plain = itemProperties();
  callItem(QStringLiteral("Activate"), {10, 10});
  ASSERT_TRUE(waitFor([&] { return menu.isOpen(); }));
  const QVariantMap open = itemProperties();
  EXPECT_EQ(open.value(QStringLiteral("IconName")).toString(), QStringLiteral("com.lumitack.Remote-active"));
  const auto pixmapsOf = [](const QVariantMap &p) {
    return qdbus_cast<platform::SniIconPixmapList>(p.value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
  };
  EXPECT_NE(pixmapsOf(open).value(1).bytes, pixmapsOf(plain).value(1).bytes) << "the pictures change too";
  menu.cancelTracking();
  EXPECT_EQ(itemProperties().value(QStringLiteral("IconName")).toString(), QStringLiteral("com.lumitack.Remote"));
  EXPECT_EQ(itemPixmaps().value(1).bytes, pixmapsOf(plain).value(1).bytes) << "the kept plain look";
  // The second round checks that reopening gives the same bytes as the first time, so switching
  // back and forth doesn't alter either look.
  callItem(QStringLiteral("Activate"), {10, 10});
  ASSERT_TRUE(waitFor([&] { return menu.isOpen(); }));
  EXPECT_EQ(itemPixmaps().value(1).bytes, pixmapsOf(open).value(1).bytes) << "the kept open look";
  menu.cancelTracking();
  // Two openings and two closings, each reported once, however the menu was closed.
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
}

TEST_F(Tray, TheWheelSendsOneVolumeKeyPerNotch) {
  FakeWatcher &watcher = startWatcher();
  makeItem();
  ASSERT_TRUE(registeredWith(watcher));
  struct Case {
    int delta;
    const char *orientation;
    QStringList keys;
  };
  const QString up = QStringLiteral("buttonVolPlus"), down = QStringLiteral("buttonVolMinus");
  // The cases share one item and depend on their order, as a part notch carries over: 60 sends
  // nothing, and the next 60 completes 120 and sends one key. -240 is two notches down. The
  // capital in "Vertical" must make no difference, and horizontal scrolling sends nothing.
  const Case cases[] = {
      {120, "vertical", {up}}, {-240, "Vertical", {down, down}},
      {60, "vertical", {}},    {60, "vertical", {up}}, // the two halves make a notch
      {120, "horizontal", {}},
  };
  for (const Case &c : cases) {
    recorder.actions.clear();
    // The actions are compared right after the reply with no further wait, so the item must send
    // the keys before it answers the call.
    callItem(QStringLiteral("Scroll"), {c.delta, QLatin1String(c.orientation)});
    EXPECT_EQ(recorder.actions, c.keys) << c.delta << " " << c.orientation;
  }
  recorder.actions.clear();
  // 120000 / 120 is 1000 notches, of which 10 become keys. Nothing is left over from the cases
  // above, so the logged number is exact.
  callItem(QStringLiteral("Scroll"), {120 * 1000, QStringLiteral("vertical")});
  EXPECT_EQ(recorder.actions, QStringList(10, up)) << "a flood of notches is cut";
  EXPECT_EQ(logged(QStringLiteral("Tray: a scroll of 1000 notches from sni is cut to 10 keys")), 1);
}

TEST_F(Tray, TheExportedMenuListsItsEntriesAndSendsTheChosenAction) {
  FakeWatcher &watcher = startWatcher();
  makeItem();
  item->addMenuEntry(QStringLiteral("Open the remote"), QStringLiteral("showMenu"));
  item->addMenuSeparator();
  item->addMenuEntry(QStringLiteral("Options…"), QStringLiteral("buttonOptions"));
  item->addMenuEntry(QStringLiteral("Quit Lumitack Remote"), QStringLiteral("quitApp"));
  ASSERT_TRUE(registeredWith(watcher));

  // In the dbusmenu protocol 0 is the root, -1 asks for all levels and an empty list for all
  // properties. The reply holds a revision number first and the layout second, hence at(1) below.
  const QDBusMessage layout = callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
  ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  const auto root = qdbus_cast<platform::DBusMenuLayoutItem>(layout.arguments().at(1).value<QDBusArgument>());
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
  QStringList seen;
  // Ids are read from the layout, not assumed. In the order of adding, ids[1] is the separator,
  // ids[2] Options and ids[3] Quit.
  QList<int> ids;
  for (const auto &child : root.children) {
    ids << child.id;
    seen << (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                 ? QStringLiteral("---")
                 : child.properties.value(QStringLiteral("label")).toString());
    EXPECT_TRUE(child.children.isEmpty());
  }
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Open the remote"), QStringLiteral("---"), QStringLiteral("Options…"),
                               QStringLiteral("Quit Lumitack Remote")}));
  // Depth 0 and a single property name: the item must honour the filter and return the label
  // alone, without its other properties.
  const auto labelsOnly = qdbus_cast<platform::DBusMenuLayoutItem>(
      callMenu(QStringLiteral("GetLayout"), {ids[2], 0, QStringList{QStringLiteral("label")}})
          .arguments()
          .at(1)
          .value<QDBusArgument>());
  EXPECT_EQ(labelsOnly.properties.keys(), QStringList{QStringLiteral("label")});

  const QVariantMap menuProperties = properties(QStringLiteral("/MenuBar"), MenuInterface);
  EXPECT_EQ(menuProperties.value(QStringLiteral("Version")).toUInt(), 3u);
  EXPECT_EQ(menuProperties.value(QStringLiteral("TextDirection")).toString(), QStringLiteral("ltr"));
  EXPECT_EQ(menuProperties.value(QStringLiteral("Status")).toString(), QStringLiteral("normal"));
  EXPECT_TRUE(menuProperties.contains(QStringLiteral("IconThemePath")));
  EXPECT_EQ(callMenu(QStringLiteral("AboutToShow"), {0}).arguments().value(0).toBool(), false);
  EXPECT_EQ(callMenu(QStringLiteral("GetProperty"), {ids[3], QStringLiteral("label")})
                .arguments()
                .value(0)
                .value<QDBusVariant>()
                .variant()
                .toString(),
            QStringLiteral("Quit Lumitack Remote"));

  // GNOME's extension hands over a token, then sends the click; the window that opens gets it.
  callItem(QStringLiteral("ProvideXdgActivationToken"), {QStringLiteral("token-for-options")});
  // Event takes a variant as its data argument. The QDBusVariant wrapper makes QtDBus send it as
  // one; a bare 0 would go out as an int and not match the method's signature.
  const QVariant zero = QVariant::fromValue(QDBusVariant(0));
  // Sent as hosts do before a click. It must neither send an action nor use up the token, which
  // the click after it still needs.
  callMenu(QStringLiteral("Event"), {0, QStringLiteral("opened"), zero, 0u});
  callMenu(QStringLiteral("Event"), {ids[2], QStringLiteral("clicked"), zero, 1234u});
  ASSERT_TRUE(waitFor([&] { return recorder.actions == QStringList{QStringLiteral("buttonOptions")}; }))
      << recorder.actions.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(item->takeActivationToken(), QStringLiteral("token-for-options"));
  // Taking the token also clears it, so a second window can't get the same one.
  EXPECT_EQ(item->takeActivationToken(), QString());

  recorder.actions.clear();
  const QDBusMessage unknown = callMenu(QStringLiteral("Event"), {42, QStringLiteral("clicked"), zero, 0u});
  EXPECT_EQ(unknown.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  EXPECT_EQ(callMenu(QStringLiteral("GetLayout"), {42, -1, QStringList()}).type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(callMenu(QStringLiteral("Event"), {ids[1], QStringLiteral("clicked"), zero, 0u}).type(),
            QDBusMessage::ReplyMessage)
      << "a separator is no error, and does nothing";

  // A group with one good and one unknown id: the call must succeed, carry out the good click and
  // report only 42 as not found.
  platform::DBusMenuEventList group{{ids[3], QStringLiteral("clicked"), QDBusVariant(0), 0},
                                    {42, QStringLiteral("clicked"), QDBusVariant(0), 0}};
  const QDBusMessage groupReply = callMenu(QStringLiteral("EventGroup"), {QVariant::fromValue(group)});
  ASSERT_EQ(groupReply.type(), QDBusMessage::ReplyMessage) << groupReply.errorMessage().toStdString();
  EXPECT_EQ(qdbus_cast<QList<int>>(groupReply.arguments().value(0)), QList<int>{42});
  // The list was cleared before the click on 42 and the one on the separator, so finding quitApp
  // alone also proves that neither of those sent an action.
  ASSERT_TRUE(waitFor([&] { return recorder.actions == QStringList{QStringLiteral("quitApp")}; }));
}

TEST_F(Tray, OpenTheRemoteInTheHostsMenuOpensOursWhereTheLastClickWas) {
  menu.addItem(std::make_shared<platform::MenuItem>(QStringLiteral("row")));
  FakeWatcher &watcher = startWatcher();
  // With an action and no menu set, a click only sends showMenu; it is the recorder's `also` step
  // that opens the menu, as an application delegate would.
  makeItem().setAction(QStringLiteral("showMenu"));
  recorder.also = [this](const platform::Selector &action) {
    if (action == QLatin1String("showMenu"))
      item->popUpStatusItemMenu(&menu);
  };
  // The id of the first entry added, as the root has 0.
  const int open = 1;
  item->addMenuEntry(QStringLiteral("Open the remote"), QStringLiteral("showMenu"));
  ASSERT_TRUE(registeredWith(watcher));
  callItem(QStringLiteral("Activate"), {500, 100});
  ASSERT_TRUE(waitFor([&] { return menu.isOpen(); }));
  // Closed again so that the wait after the host's menu click can only succeed if that click
  // opened it.
  menu.cancelTracking();
  callItem(QStringLiteral("ProvideXdgActivationToken"), {QStringLiteral("menu-token")});
  // A dbusmenu event carries no position, so the item has to fall back on the click at 500, 100
  // from before.
  callMenu(QStringLiteral("Event"), {open, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  ASSERT_TRUE(waitFor([&] { return menu.isOpen(); }));
  EXPECT_EQ(menu.window()->qtWidget()->geometry().left(), 500);
  EXPECT_EQ(item->takeActivationToken(), QString()) << "the menu used it";
}

TEST_F(Tray, ShownElsewhereWithdrawsTheItemFromTheBusAndBringsItBack) {
  FakeWatcher &watcher = startWatcher();
  makeItem();
  ASSERT_TRUE(registeredWith(watcher));
  const QString name = item->serviceNameForTesting();
  item->setShownElsewhere(true);
  EXPECT_EQ(item->backend(), StatusItem::Backend::None);
  EXPECT_FALSE(item->isShownInTray());
  EXPECT_TRUE(waitFor([&] { return !nameOnBus(name); })) << "hosts drop an item whose name left";
  item->setShownElsewhere(false);
  ASSERT_TRUE(registeredWith(watcher));
  // The first registration is still listed, so finding the name there doesn't prove a second one.
  // Two equal entries do, and they show that the item came back under its old name.
  EXPECT_EQ(watcher.registrations, (QStringList{name, name}));
  EXPECT_EQ(itemProperties().value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
}

TEST(StatusNotifierItem, TellsHostsOfEachChangeOnce) {
  // Used by itself, without the fixture or a bus: the signals are counted as plain Qt signals.
  platform::StatusNotifierItem item;
  int icons = 0;
  QStringList statuses;
  QObject::connect(&item, &platform::StatusNotifierItem::NewIcon, &item, [&] { ++icons; });
  QObject::connect(&item, &platform::StatusNotifierItem::NewStatus, &item, [&](const QString &s) { statuses << s; });
  item.setIcon(QStringLiteral("a"), {});
  item.setStatus(QStringLiteral("Passive"));
  // A repeat of the current status, which must not be signalled: three calls, two entries in
  // `statuses`.
  item.setStatus(QStringLiteral("Passive"));
  item.setStatus(QStringLiteral("Active"));
  EXPECT_EQ(icons, 1);
  EXPECT_EQ(statuses, (QStringList{QStringLiteral("Passive"), QStringLiteral("Active")}));
}

} // namespace

#include "status_item_test.moc"
