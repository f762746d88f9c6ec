/*
 * Shows desktop notifications through the freedesktop Notifications service on a D-Bus connection,
 * and reports clicks on them back to the program. Notify first asks ServiceAvailable whether the
 * service is running or can be started. On its first successful pass it subscribes to the
 * service's ActionInvoked and NotificationClosed signals. It then sends the call without waiting;
 * the id in the reply becomes FLastId and joins Open. Each later call passes FLastId as
 * replaces_id, so the service swaps the notification on screen. The two slots keep Open and
 * FLastId in step with what the service closed, and only a "default" action on an id still in Open
 * emits Activated.
 */
#include "ui/news/notification.h"

#include "ui/common/plaintext.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

TNewsNotification::TNewsNotification(QObject* parent)
    : QObject(parent) {}

TNewsNotification::TNewsNotification(const QDBusConnection& connection, QObject* parent)
    : QObject(parent)
    , Connection(connection) {}

QDBusConnection& TNewsNotification::Bus() {
    // Connected only when first needed: a window that never signals news never
    // touches the bus.
    if (!Connection)
        Connection = QDBusConnection::sessionBus();
    return *Connection;
}

bool TNewsNotification::ServiceAvailable() {
    QDBusConnection& bus = Bus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    const QString service = QString::fromLatin1(Service);
    const QDBusReply<bool> running = daemon->isServiceRegistered(service);
    // An invalid reply, such as a bus error, counts as not running; the activatable list is then
    // asked instead.
    if (running.isValid() && running.value())
        return true;
    // A notification daemon that the bus starts on the first call.
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && startable.value().contains(service);
}

bool TNewsNotification::Notify(const QString& tip, const QString& body) {
    if (!ServiceAvailable())
        return false;
    QDBusConnection& bus = Bus();
    // The signals are subscribed once, on the first Notify that finds a service, and stay
    // subscribed for the object's life.
    if (!Listening) {
        const QString service = QString::fromLatin1(Service);
        const QString path = QString::fromLatin1(Path);
        const QString interface = QString::fromLatin1(Interface);
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(NotificationClosed(uint, uint)));
        Listening = true;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                                       QString::fromLatin1(Interface), QStringLiteral("Notify"));
    // The installed icon and desktop entry share the application's id.
    const QString appId = QString::fromLatin1(AppId);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), appId);
    // FLastId is 0 until a reply came back or after the shown notification closed, and 0 asks the
    // service for a new notification.
    call << QStringLiteral("Quorvel") // app_name
         << FLastId                   // replaces_id: one notification on screen, not a pile
         << appId                     // app_icon
         << tip                       // summary
         << EscapeMarkup(body)        // body
         << QStringList{QStringLiteral("default"), tip} << hints << -1; // actions, hints, expire_timeout
    // Never wait for the service on the window's thread.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // On an error reply FLastId and Open stay as they were, so the next call again replaces
        // the last notification that did get an id.
        const QDBusPendingReply<uint> reply = *finished;
        if (!reply.isError()) {
            FLastId = reply.value();
            Open.insert(FLastId);
        }
        finished->deleteLater();
    });
    return true;
}

void TNewsNotification::ActionInvoked(uint id, const QString& action) {
    // The service broadcasts actions on every application's notifications; only ids this object
    // got back, and not yet closed, count.
    if (action == QLatin1String("default") && Open.contains(id))
        emit Activated();
}

void TNewsNotification::NotificationClosed(uint id, uint) {
    Open.remove(id);
    // Once the notification on screen is closed, the next Notify asks for a new one instead of
    // replacing an id the service no longer shows.
    if (id == FLastId)
        FLastId = 0;
}
