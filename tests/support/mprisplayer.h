/*
 * Runs fake MPRIS 2 media players on a given bus address so tests can read a player's playback
 * status and track metadata. Each MprisPlayer opens its own named connection, registers a virtual
 * object at /org/mpris/MediaPlayer2 and claims its bus name. Property Get calls are answered from
 * Status and Metadata under a mutex, which SetStatus may change from the test thread at any time.
 * Track builds a metadata map for such a player.
 */
#pragma once

// Small MPRIS 2 players on a private session bus, for tests of the
// current-music lookup. Qt DBus and Qt Core only; no moc needed.

#include "support/privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <stdexcept>

// One player: a bus name org.mpris.MediaPlayer2.<name> with the Player
// interface's PlaybackStatus and Metadata. It answers on a thread of its own, so
// a caller on the test's main thread may block on it. A silent player never
// answers at all.
class MprisPlayer {
public:
    MprisPlayer(const QString& address, const QString& name, const QString& status, const QVariantMap& metadata,
                bool silent = false)
        : ConnectionName("mpris-" + name)
        , BusName("org.mpris.MediaPlayer2." + name) {
        // Thread is started before the object moves to it, so the object lands on a running thread
        // before the connection can deliver anything to it.
        Object = std::make_unique<PlayerObject>(status, metadata, silent);
        Thread.start();
        Object->moveToThread(&Thread);
        // A connection named per player keeps several players on one bus apart, and lets the
        // destructor find that connection again by name.
        QDBusConnection bus = QDBusConnection::connectToBus(address, ConnectionName);
        if (!bus.isConnected())
            throw std::runtime_error("cannot connect to " + address.toStdString());
        if (!bus.registerVirtualObject("/org/mpris/MediaPlayer2", Object.get()) || !bus.registerService(BusName))
            throw std::runtime_error("cannot register " + BusName.toStdString());
    }

    // Tear-down reverses the constructor: the name and object are unregistered, the named
    // connection is dropped, and only then is the thread stopped and joined.
    ~MprisPlayer() {
        {
            QDBusConnection bus(ConnectionName);
            bus.unregisterService(BusName);
            bus.unregisterObject("/org/mpris/MediaPlayer2");
        }
        QDBusConnection::disconnectFromBus(ConnectionName);
        Thread.quit();
        Thread.wait();
    }

    MprisPlayer(const MprisPlayer&) = delete;
    MprisPlayer& operator=(const MprisPlayer&) = delete;

    void SetStatus(const QString& status) { Object->SetStatus(status); }
    // Property requests answered so far.
    int Requests() const { return Object->Requests; }

private:
    class PlayerObject : public QDBusVirtualObject {
    public:
        PlayerObject(const QString& status, const QVariantMap& metadata, bool silent)
            : Status(status)
            , Metadata(metadata)
            , Silent(silent) {}

        void SetStatus(const QString& status) {
            QMutexLocker lock(&Mutex);
            Status = status;
        }

        QString introspect(const QString&) const override {
            return "<interface name=\"org.mpris.MediaPlayer2.Player\">"
                   "<property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>"
                   "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>"
                   "</interface>";
        }

        // Returning true for a silent player claims the message without sending any reply, so a
        // caller waits until its own timeout. Only Properties.Get with exactly two arguments is
        // served; anything else returns false and is not treated as handled.
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
            if (Silent)
                return true;
            if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get" ||
                message.arguments().size() != 2)
                return false;
            const QString interface = message.arguments().at(0).toString();
            const QString property = message.arguments().at(1).toString();
            QVariant value;
            {
                QMutexLocker lock(&Mutex);
                if (interface == "org.mpris.MediaPlayer2.Player" && property == "PlaybackStatus")
                    value = Status;
                else if (interface == "org.mpris.MediaPlayer2.Player" && property == "Metadata")
                    value = Metadata;
            }
            // Counts every served Get, including ones for unknown properties, but not silent or
            // rejected messages.
            ++Requests;
            if (!value.isValid())
                return connection.send(
                    message.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty", "no such property"));
            // The value is wrapped in QDBusVariant so it goes out as the variant that
            // Properties.Get returns.
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }

        std::atomic<int> Requests{0};

    private:
        QMutex Mutex;
        QString Status;
        QVariantMap Metadata;
        bool Silent;
    };

    QString ConnectionName;
    QString BusName;
    QThread Thread;
    std::unique_ptr<PlayerObject> Object;
};

// The track id is fixed. Artist is left out when the list is empty, and title only when it is
// null, so an empty but non-null title is still inserted; this lets tests model players with
// incomplete metadata.
inline QVariantMap Track(const QStringList& artists, const QString& title) {
    QVariantMap metadata;
    metadata.insert("mpris:trackid", QVariant::fromValue(QString("/org/mpris/MediaPlayer2/Track/1")));
    if (!artists.isEmpty())
        metadata.insert("xesam:artist", artists);
    if (!title.isNull())
        metadata.insert("xesam:title", title);
    return metadata;
}
