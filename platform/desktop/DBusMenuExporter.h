/*
 * Declares a menu object that D-Bus hosts can read and click, with the structs that travel on the
 * wire. The owner adds entries, calls exportOn and listens to entryChosen; hosts call the
 * scriptable slots, which QtDBus finds through the meta-object. The introspection text, the slot
 * signatures and the stream operators describe the same messages and have to change together.
 * Entries can be added before or after the export, because hosts fetch the layout by request and
 * hear of each addition through LayoutUpdated.
 */
#pragma once

#include "platform/desktop/Object.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace platform {

// The com.canonical.dbusmenu wire types.
struct DBusMenuLayoutItem { // (ia{sv}av)
  // 0 stands for the root here as well, so a whole menu is one item with id 0 and its entries as
  // children.
  int id = 0;
  QVariantMap properties;
  // Empty for an entry, and also for the root when the host asked for depth 0.
  QList<DBusMenuLayoutItem> children;
};
// The same id and properties as a layout item but without children, for replies that list entries
// side by side.
struct DBusMenuItem { // (ia{sv})
  int id = 0;
  QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;
// Names properties without their values, as is enough to say which ones were removed.
struct DBusMenuItemKeys { // (ias)
  int id = 0;
  QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;
// One element of an EventGroup call, with the same four values that Event takes as separate
// arguments.
struct DBusMenuEvent { // (isvu)
  int id = 0;
  QString eventId;
  // The menu acts on id and eventId alone, but data and timestamp are still read, since the
  // structure on the wire has all four fields.
  QDBusVariant data;
  uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// Each pair writes and reads the fields in the order of the signature noted beside its struct. A
// changed order in one direction would break the exchange with the hosts.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &keys);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &keys);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

// The tray icon's menu for hosts that draw menus themselves (GNOME's AppIndicator extension opens
// it on a left click; Plasma, Xfce and waybar on a right click): a flat list of entries, each
// sending an action, exported at /MenuBar.
class DBusMenuExporter : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_CLASSINFO("D-Bus Introspection", "  <interface name=\"com.canonical.dbusmenu\">\n"
                                     "    <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
                                     "    <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
                                     "    <method name=\"GetLayout\">\n"
                                     "      <arg name=\"parentId\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"recursionDepth\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>\n"
                                     "      <arg name=\"revision\" type=\"u\" direction=\"out\"/>\n"
                                     "      <arg name=\"layout\" type=\"(ia{sv}av)\" direction=\"out\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"GetGroupProperties\">\n"
                                     "      <arg name=\"ids\" type=\"ai\" direction=\"in\"/>\n"
                                     "      <arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>\n"
                                     "      <arg name=\"properties\" type=\"a(ia{sv})\" direction=\"out\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"GetProperty\">\n"
                                     "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"name\" type=\"s\" direction=\"in\"/>\n"
                                     "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"Event\">\n"
                                     "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"eventId\" type=\"s\" direction=\"in\"/>\n"
                                     "      <arg name=\"data\" type=\"v\" direction=\"in\"/>\n"
                                     "      <arg name=\"timestamp\" type=\"u\" direction=\"in\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"EventGroup\">\n"
                                     "      <arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>\n"
                                     "      <arg name=\"idErrors\" type=\"ai\" direction=\"out\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"AboutToShow\">\n"
                                     "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"needUpdate\" type=\"b\" direction=\"out\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"AboutToShowGroup\">\n"
                                     "      <arg name=\"ids\" type=\"ai\" direction=\"in\"/>\n"
                                     "      <arg name=\"updatesNeeded\" type=\"ai\" direction=\"out\"/>\n"
                                     "      <arg name=\"idErrors\" type=\"ai\" direction=\"out\"/>\n"
                                     "    </method>\n"
                                     "    <signal name=\"ItemsPropertiesUpdated\">\n"
                                     "      <arg name=\"updatedProps\" type=\"a(ia{sv})\"/>\n"
                                     "      <arg name=\"removedProps\" type=\"a(ias)\"/>\n"
                                     "    </signal>\n"
                                     "    <signal name=\"LayoutUpdated\">\n"
                                     "      <arg name=\"revision\" type=\"u\"/>\n"
                                     "      <arg name=\"parent\" type=\"i\"/>\n"
                                     "    </signal>\n"
                                     "    <signal name=\"ItemActivationRequested\">\n"
                                     "      <arg name=\"id\" type=\"i\"/>\n"
                                     "      <arg name=\"timestamp\" type=\"u\"/>\n"
                                     "    </signal>\n"
                                     "  </interface>\n")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
  // Registration and the destructor's unregistration both use this path, so they cannot drift
  // apart.
  static constexpr const char *ObjectPath = "/MenuBar";

  // Registers the wire types as well, so they are known before the object can be exported.
  explicit DBusMenuExporter(QObject *parent = nullptr);
  ~DBusMenuExporter() override;

  // Gives false when the path could not be registered on this connection, for example because
  // another object holds it. The destructor unregisters only after a success.
  bool exportOn(const QDBusConnection &bus);

  // Entries, in order; ids count from 1 (0 is the root). Each addition tells the hosts.
  int addEntry(const QString &title, const Selector &action);
  // A separator takes an id from the same count: an entry, a separator and an entry get 1, 2 and
  // 3. Clicks on it are accepted and ignored.
  int addSeparator();

  // Version, TextDirection and Status are fixed answers, so hosts need no signal about changes to
  // them.
  uint version() const { return 3; }
  QString textDirection() const { return QStringLiteral("ltr"); }
  QString status() const { return QStringLiteral("normal"); }
  const QStringList &iconThemePath() const { return iconThemePath_; }
  // Sends no signal, so a host sees the new paths only when it reads the property again; set them
  // before the export.
  void setIconThemePath(const QStringList &paths) { iconThemePath_ = paths; }
  // The number that GetLayout returns and LayoutUpdated carries, by which a host can tell whether
  // its copy of the menu is old.
  uint revision() const { return revision_; }

public Q_SLOTS:
  // QtDBus sends the return value as the first output and the non-const reference as the next,
  // which gives the order revision, layout of the introspection text. The type is written with its
  // namespace because moc keeps the name as text.
  Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                              platform::DBusMenuLayoutItem &layout);
  // Lists are spelled out: QtDBus matches calls by the type names in the signature.
  Q_SCRIPTABLE QList<platform::DBusMenuItem> GetGroupProperties(const QList<int> &ids,
                                                                const QStringList &propertyNames);
  // Answers with a D-Bus error when the id is unknown or the entry lacks the property; a
  // separator, for instance, has no label.
  Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name);
  // The reply does not wait for the action, which runs from the event loop later. The data and
  // timestamp are ignored.
  Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
  Q_SCRIPTABLE QList<int> EventGroup(const QList<platform::DBusMenuEvent> &events);
  // The result tells the host whether to fetch the layout again before showing it; here it is
  // false for every id.
  Q_SCRIPTABLE bool AboutToShow(int id);
  // Both lists are outputs, in the order of the introspection text. Unknown ids land in idErrors
  // and do not fail the call.
  Q_SCRIPTABLE void AboutToShowGroup(const QList<int> &ids, QList<int> &updatesNeeded, QList<int> &idErrors);

Q_SIGNALS:
  Q_SCRIPTABLE void ItemsPropertiesUpdated(const QList<platform::DBusMenuItem> &updatedProps,
                                           const QList<platform::DBusMenuItemKeys> &removedProps);
  // Emitted once per added entry or separator, with parent 0.
  Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
  Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

  // For the owner, at the next turn of the event loop (the host has its answer by then):
  // an entry was chosen; `sender` is the host's unique bus name.
  void entryChosen(const QString &action, const QString &sender);

private:
  // Filled by position in addEntry and addSeparator, so the order of these fields matters.
  struct Entry {
    int id;
    // Kept as the owner gave it; underscores are doubled only in the label sent to hosts.
    QString title;
    Selector action;
    bool separator;
  };
  // Null for an unknown id and for the root, which has no Entry. The pointer is good only until
  // the next addition, which may move the vector's storage.
  const Entry *entry(int id) const;
  // The root counts as existing although entry(0) is null, so code that needs an Entry must still
  // check the pointer.
  bool exists(int id) const { return id == 0 || entry(id); }
  QVariantMap propertiesOf(int id, const QStringList &names) const;
  DBusMenuLayoutItem layoutOf(int id, int depth, const QStringList &names) const;
  // False (and a logged refusal) when the id names no entry.
  bool handleEvent(int id, const QString &eventId, const QString &sender);
  void refuse(const QString &what);
  int add(Entry entry);

  QDBusConnection bus_;
  bool exported_ = false;
  // Vector order is menu order. Entries are only appended, which keeps ids unique and equal to the
  // position plus one.
  std::vector<Entry> entries_;
  QStringList iconThemePath_;
  uint revision_ = 1;
};

// Has to run before these types are sent or received over D-Bus. Further calls do nothing.
void registerDBusMenuTypes();

} // namespace platform

// The macro specializes a Qt template, so it stands outside the namespace and names each type in
// full.
Q_DECLARE_METATYPE(platform::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(platform::DBusMenuItem)
Q_DECLARE_METATYPE(platform::DBusMenuItemKeys)
Q_DECLARE_METATYPE(platform::DBusMenuEvent)
