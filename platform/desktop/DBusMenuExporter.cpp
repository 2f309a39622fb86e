/*
 * Serves a flat menu over D-Bus and turns a host's click into an entryChosen signal for the owner.
 * The stream operators marshal the menu's structs once registerDBusMenuTypes has run, which the
 * constructor sees to. Each addition to entries_ raises revision_ and tells hosts that the layout
 * changed. Hosts read the menu through layoutOf and propertiesOf, while clicks pass through
 * handleEvent, which queues the signal so that the D-Bus call is answered first.
 */
#include "platform/desktop/DBusMenuExporter.h"

#include "platform/foundation/Log.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QPointer>

#include <algorithm>

namespace platform {

// Each child goes out inside a variant, since a D-Bus signature cannot contain itself. Marshalling
// a child calls this operator again, one level down.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  // The element type is named up front so that an empty array, as for an entry without children,
  // still has its signature.
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const DBusMenuLayoutItem &child : item.children)
    argument << QDBusVariant(QVariant::fromValue(child));
  argument.endArray();
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  item.children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant variant;
    argument >> variant;
    DBusMenuLayoutItem child;
    // The variant holds a structure not yet demarshalled, so it comes out as a QDBusArgument and
    // is read by this same operator.
    variant.variant().value<QDBusArgument>() >> child;
    item.children.append(child);
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItem &item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItem &item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &keys) {
  argument.beginStructure();
  argument << keys.id << keys.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &keys) {
  argument.beginStructure();
  argument >> keys.id >> keys.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event) {
  argument.beginStructure();
  argument << event.id << event.eventId << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event) {
  argument.beginStructure();
  argument >> event.id >> event.eventId >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

// The static's initializer runs once per process, so each exporter can call this. An item type
// comes before its list, because the list's signature is built from the item's.
void registerDBusMenuTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItem>();
    qDBusRegisterMetaType<DBusMenuItemList>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<DBusMenuItemKeysList>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<DBusMenuEventList>();
    return true;
  }();
  (void)registered;
}

DBusMenuExporter::DBusMenuExporter(QObject *parent) : QObject(parent), bus_(QString()) { registerDBusMenuTypes(); }

DBusMenuExporter::~DBusMenuExporter() {
  if (exported_)
    bus_.unregisterObject(QString::fromLatin1(ObjectPath));
}

bool DBusMenuExporter::exportOn(const QDBusConnection &bus) {
  bus_ = bus;
  // Of the slots and signals, only those marked scriptable go on the bus, which keeps entryChosen
  // inside the process.
  exported_ = bus_.registerObject(QString::fromLatin1(ObjectPath), this,
                                  QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                      QDBusConnection::ExportAllProperties);
  return exported_;
}

// The revision goes up before the signal, so a host that answers with GetLayout gets the new
// number and the new entry. Parent 0 says that the change is at the root. The first entry takes
// the revision from 1 to 2.
int DBusMenuExporter::add(Entry entry) {
  entries_.push_back(std::move(entry));
  ++revision_;
  Q_EMIT LayoutUpdated(revision_, 0);
  return entries_.back().id;
}

int DBusMenuExporter::addEntry(const QString &title, const Selector &action) {
  return add({int(entries_.size()) + 1, title, action, false});
}

int DBusMenuExporter::addSeparator() { return add({int(entries_.size()) + 1, QString(), Selector(), true}); }

const DBusMenuExporter::Entry *DBusMenuExporter::entry(int id) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry &e) { return e.id == id; });
  return it != entries_.end() ? &*it : nullptr;
}

// An unknown id gives an empty map. An empty names list asks for all properties; otherwise, names
// that the entry lacks are left out without an error.
QVariantMap DBusMenuExporter::propertiesOf(int id, const QStringList &names) const {
  QVariantMap all;
  if (id == 0) {
    all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  } else if (const Entry *e = entry(id)) {
    if (e->separator) {
      all.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
      // Hosts read one underscore as a mnemonic mark; two draw one.
      QString label = e->title;
      all.insert(QStringLiteral("label"), label.replace(QLatin1Char('_'), QStringLiteral("__")));
      all.insert(QStringLiteral("enabled"), true);
    }
    all.insert(QStringLiteral("visible"), true);
  }
  if (names.isEmpty())
    return all;
  QVariantMap asked;
  for (const QString &name : names)
    if (all.contains(name))
      asked.insert(name, all.value(name));
  return asked;
}

// From depth -1 the entries get -2, which is still not 0, but the recursion ends there because
// only id 0 has children.
DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, int depth, const QStringList &names) const {
  DBusMenuLayoutItem item{id, propertiesOf(id, names), {}};
  // Entries have no children; depth -1 means all levels, 0 the item alone.
  if (id == 0 && depth != 0)
    for (const Entry &e : entries_)
      item.children.append(layoutOf(e.id, depth - 1, names));
  return item;
}

// The error reply takes the place of the normal one, so what a refused slot returns afterwards
// does not reach the host. A direct C++ call has no one to answer and only logs.
void DBusMenuExporter::refuse(const QString &what) {
  log("Tray menu: %@", what);
  if (calledFromDBus())
    sendErrorReply(QDBusError::InvalidArgs, what);
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout) {
  if (!exists(parentId)) {
    refuse(QStringLiteral("no entry %1 to lay out").arg(parentId));
    return revision_;
  }
  layout = layoutOf(parentId, recursionDepth, propertyNames);
  return revision_;
}

// An empty id list asks for the root and all entries. Unknown ids are left out, so the reply can
// be shorter than the request.
QList<DBusMenuItem> DBusMenuExporter::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames) {
  QList<DBusMenuItem> out;
  QList<int> wanted = ids;
  if (wanted.isEmpty()) {
    wanted.append(0);
    for (const Entry &e : entries_)
      wanted.append(e.id);
  }
  for (const int id : wanted)
    if (exists(id))
      out.append({id, propertiesOf(id, propertyNames)});
  return out;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name) {
  const QVariantMap properties = propertiesOf(id, {});
  if (!exists(id) || !properties.contains(name)) {
    refuse(QStringLiteral("no property %1 on entry %2").arg(name.left(64)).arg(id));
    return QDBusVariant(QVariant(0));
  }
  return QDBusVariant(properties.value(name));
}

// True means that the id is known, not that an action was sent: other event kinds and clicks on
// the root or a separator also give true.
bool DBusMenuExporter::handleEvent(int id, const QString &eventId, const QString &sender) {
  if (!exists(id))
    return false;
  if (eventId != QLatin1String("clicked"))
    return true; // "opened", "closed", "hovered": nothing to do
  const Entry *e = entry(id);
  if (!e || e->separator)
    return true;
  // After the reply: an action may open a window or end the app.
  QPointer<DBusMenuExporter> self(this);
  // Copied now, since e points into entries_ and an addition before the queued call could move the
  // entry.
  const Selector action = e->action;
  QMetaObject::invokeMethod(
      this,
      [self, action, sender] {
        if (self)
          Q_EMIT self->entryChosen(action, sender);
      },
      Qt::QueuedConnection);
  return true;
}

void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint) {
  // message() belongs to the call in progress, so the sender is read here and travels with the
  // queued signal.
  const QString sender = calledFromDBus() ? message().service() : QString();
  if (!handleEvent(id, eventId, sender))
    refuse(QStringLiteral("event for an unknown entry %1").arg(id));
}

// One bad id does not fail the group: with two entries, events for 1 and 9 return just 9. Only
// when all ids are unknown does the host get an error; an empty group gives an empty list.
QList<int> DBusMenuExporter::EventGroup(const QList<DBusMenuEvent> &events) {
  const QString sender = calledFromDBus() ? message().service() : QString();
  QList<int> idErrors;
  for (const DBusMenuEvent &event : events)
    if (!handleEvent(event.id, event.eventId, sender))
      idErrors.append(event.id);
  if (!events.isEmpty() && idErrors.size() == events.size())
    refuse(QStringLiteral("events for unknown entries only"));
  return idErrors;
}

bool DBusMenuExporter::AboutToShow(int id) {
  if (!exists(id))
    refuse(QStringLiteral("no entry %1 to show").arg(id));
  return false; // the layout never changes on showing
}

void DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &updatesNeeded, QList<int> &idErrors) {
  updatesNeeded.clear();
  idErrors.clear();
  for (const int id : ids)
    if (!exists(id))
      idErrors.append(id);
}

} // namespace platform
