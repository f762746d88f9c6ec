#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// A desktop notification of news (org.freedesktop.Notifications over the session
// bus), beside the tray icon that many desktops no longer show. Each one replaces
// the one before; a click on it ("default" action) is reported as Activated.
// Nothing is sent where no notification service runs.
class TNewsNotification : public QObject {
    Q_OBJECT

public:
    // Uses the session bus, connected on the first Notify.
    explicit TNewsNotification(QObject* parent = nullptr);
    // Uses this connection (tests use a private bus).
    explicit TNewsNotification(const QDBusConnection& connection, QObject* parent = nullptr);

    static constexpr const char* Service = "org.freedesktop.Notifications";
    static constexpr const char* Path = "/org/freedesktop/Notifications";
    static constexpr const char* Interface = "org.freedesktop.Notifications";
    // The name of the installed icon and desktop entry.
    static constexpr const char* AppId = "io.github.quorvel.Quorvel";

    // Sends a notification with the tip as its summary and, when given, the body
    // below it. False when nothing was sent: no bus, or no notification service
    // running or startable on it. The body goes out as plain text: services read
    // it as markup, so & < > are sent as entities.
    bool Notify(const QString& tip, const QString& body = QString());
    bool ServiceAvailable();
    // The id the service gave the last notification; 0 until it answered.
    uint LastId() const { return FLastId; }

signals:
    // The person clicked one of our notifications.
    void Activated();

private slots:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection& Bus();

    std::optional<QDBusConnection> Connection;
    bool Listening = false;
    uint FLastId = 0;
    // Notifications of ours that the service has not closed yet.
    QSet<uint> Open;
};
