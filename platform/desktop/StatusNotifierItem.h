#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace platform {

// One picture of the icon as the protocol carries it: ARGB32, big-endian, non-premultiplied.
struct SniIconPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
  static SniIconPixmap fromImage(const QImage &image);
};
using SniIconPixmapList = QList<SniIconPixmap>;

struct SniToolTip {
  QString iconName;
  SniIconPixmapList iconPixmap;
  QString title;
  QString description;
};

QDBusArgument &operator<<(QDBusArgument &argument, const SniIconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniIconPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip);

// The app's icon as an org.kde.StatusNotifierItem object on the session bus, under a name of its
// own (org.kde.StatusNotifierItem-<pid>-<n>) at /StatusNotifierItem. It only speaks the protocol:
// what a call means is for its owner, through the signals below.
class StatusNotifierItem : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_CLASSINFO("D-Bus Introspection", "  <interface name=\"org.kde.StatusNotifierItem\">\n"
                                     "    <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
                                     "    <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
                                     "    <property name=\"IconAccessibleDesc\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"IconThemePath\" type=\"s\" access=\"read\"/>\n"
                                     "    <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
                                     "    <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
                                     "    <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
                                     "    <method name=\"Activate\">\n"
                                     "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"SecondaryActivate\">\n"
                                     "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"ContextMenu\">\n"
                                     "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"Scroll\">\n"
                                     "      <arg name=\"delta\" type=\"i\" direction=\"in\"/>\n"
                                     "      <arg name=\"orientation\" type=\"s\" direction=\"in\"/>\n"
                                     "    </method>\n"
                                     "    <method name=\"ProvideXdgActivationToken\">\n"
                                     "      <arg name=\"token\" type=\"s\" direction=\"in\"/>\n"
                                     "    </method>\n"
                                     "    <signal name=\"NewTitle\"/>\n"
                                     "    <signal name=\"NewIcon\"/>\n"
                                     "    <signal name=\"NewToolTip\"/>\n"
                                     "    <signal name=\"NewStatus\">\n"
                                     "      <arg name=\"status\" type=\"s\"/>\n"
                                     "    </signal>\n"
                                     "  </interface>\n")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(platform::SniIconPixmapList IconPixmap READ iconPixmap)
  Q_PROPERTY(QString IconAccessibleDesc READ iconAccessibleDesc)
  Q_PROPERTY(QString IconThemePath READ iconThemePath)
  Q_PROPERTY(platform::SniToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
  static constexpr const char *ObjectPath = "/StatusNotifierItem";

  explicit StatusNotifierItem(QObject *parent = nullptr);
  ~StatusNotifierItem() override;

  // Puts the object on the bus (no name yet); false when the bus refuses it.
  bool exportOn(const QDBusConnection &bus);
  const QString &serviceName() const { return serviceName_; }
  // The name under which a watcher finds the item; taking it again is harmless.
  bool claimServiceName();
  void releaseServiceName();
  bool hasServiceName() const { return hasName_; }

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return QStringLiteral("lumitack-remote"); }
  QString title() const;
  const QString &status() const { return status_; }
  int windowId() const { return 0; }
  const QString &iconName() const { return iconName_; }
  const SniIconPixmapList &iconPixmap() const { return iconPixmap_; }
  // GNOME's extension reads it again on each NewIcon, with IconName and IconPixmap.
  QString iconAccessibleDesc() const { return title(); }
  const QString &iconThemePath() const { return iconThemePath_; }
  SniToolTip toolTip() const;
  bool itemIsMenu() const { return false; }
  QDBusObjectPath menu() const { return menuPath_; }

  // Each change tells the hosts (NewIcon, NewStatus).
  void setIcon(const QString &name, const SniIconPixmapList &pixmaps);
  // "Active" or "Passive" (hosts hide a passive item or put it away).
  void setStatus(const QString &status);
  void setIconThemePath(const QString &path) { iconThemePath_ = path; }
  void setMenuPath(const QDBusObjectPath &path) { menuPath_ = path; }
  // Once a watcher has answered the registration: Id and Menu again, as a PropertiesChanged signal.
  void repeatIdAndMenu();

public Q_SLOTS:
  Q_SCRIPTABLE void Activate(int x, int y);
  Q_SCRIPTABLE void SecondaryActivate(int x, int y);
  Q_SCRIPTABLE void ContextMenu(int x, int y);
  Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);
  Q_SCRIPTABLE void ProvideXdgActivationToken(const QString &token);

Q_SIGNALS:
  Q_SCRIPTABLE void NewTitle();
  Q_SCRIPTABLE void NewIcon();
  Q_SCRIPTABLE void NewToolTip();
  Q_SCRIPTABLE void NewStatus(const QString &status);

  // For the owner; `sender` is the caller's unique bus name. Plain types only: QtDBus looks at
  // every signal of an exported object, exported or not.
  // Activate, SecondaryActivate and ContextMenu: `method` says which.
  void clickRequested(const QString &method, int x, int y, const QString &sender);
  void scrollRequested(int delta, const QString &orientation, const QString &sender);
  void activationTokenProvided(const QString &token);

private:
  QString callerName() const;

  QDBusConnection bus_;
  QString serviceName_;
  bool exported_ = false;
  bool hasName_ = false;
  QString status_ = QStringLiteral("Active");
  QString iconName_;
  SniIconPixmapList iconPixmap_;
  QString iconThemePath_;
  QDBusObjectPath menuPath_{QStringLiteral("/NO_DBUSMENU")};
};

// Registers the D-Bus types above once; called by StatusNotifierItem's constructor.
void registerStatusNotifierTypes();

} // namespace platform

Q_DECLARE_METATYPE(platform::SniIconPixmap)
Q_DECLARE_METATYPE(platform::SniToolTip)
