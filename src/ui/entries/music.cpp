/*
 * Finds the track an MPRIS 2 media player is playing on a D-Bus connection. GetCurrentMusic lists
 * the bus names with the MPRIS prefix, sorts them, and asks each one for PlaybackStatus through
 * the standard Properties interface. For the first player that answers "Playing" it reads Metadata
 * and builds "artist - title"; no later player is asked. Every call blocks for at most
 * CallTimeoutMs, so a slow bus can cost that much per player asked. CleanMusicTitle is applied
 * only to a title that has no artist.
 */
#include "ui/entries/music.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>

namespace {

const QString MprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString MprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A player that hangs must not hold the editor up for long.
constexpr int CallTimeoutMs = 500;

// One property of the player interface; an invalid QVariant when there is no answer.
QVariant PlayerProperty(const QDBusConnection& bus, const QString& service, const QString& name) {
    // Calls Properties.Get with the player interface and the property name as its arguments.
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << PlayerInterface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    // An error reply, a timeout or an empty answer all end up as the invalid QVariant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariant value = reply.arguments().constFirst();
    // Get answers with a variant, which is unwrapped to the value it holds.
    if (value.canConvert<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// Metadata is a map of strings to variants; over D-Bus it may arrive still marshalled as a
// QDBusArgument, which needs qdbus_cast.
QVariantMap ToMap(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(qvariant_cast<QDBusArgument>(value));
    return value.toMap();
}

// xesam:artist is a list of strings, but a single string is accepted too and gives a one-item
// list.
QStringList ToStringList(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(qvariant_cast<QDBusArgument>(value));
    if (value.userType() == QMetaType::QString)
        return {value.toString()};
    return value.toStringList();
}

// "artist - title" from the xesam metadata; empty when the player names no title.
QString TrackText(const QVariantMap& metadata) {
    const QString title = metadata.value(QStringLiteral("xesam:title")).toString().trimmed();
    if (title.isEmpty())
        return {};
    QStringList artists;
    for (const QString& artist : ToStringList(metadata.value(QStringLiteral("xesam:artist")))) {
        // Blank artists are dropped and the rest are joined: artists "A" and "B" with title "Song"
        // give "A, B - Song".
        if (!artist.trimmed().isEmpty())
            artists << artist.trimmed();
    }
    if (artists.isEmpty())
        return CleanMusicTitle(title);
    return artists.join(QStringLiteral(", ")) + QStringLiteral(" - ") + title;
}

} // namespace

QString CleanMusicTitle(const QString& title) {
    QString text = title;
    const QString mark = QStringLiteral("- Winamp");
    // Searching backwards from -1 finds the rightmost mark, so "Winamp - Song - Winamp" keeps
    // "Winamp - Song".
    const int found = text.lastIndexOf(mark, -1, Qt::CaseInsensitive);
    if (found >= 0) {
        text.truncate(found);
        int end = text.size();
        // Every character up to space is trimmed, which covers tabs and control characters as well
        // as blanks.
        while (end > 0 && text.at(end - 1) <= QLatin1Char(' '))
            --end;
        text.truncate(end);
    }
    int digits = 0;
    while (digits < text.size() && text.at(digits) >= QLatin1Char('0') && text.at(digits) <= QLatin1Char('9'))
        ++digits;
    // The number is only removed when ". " follows it, so "7.Song" and "7 Song" stay as they are.
    if (digits > 0 && text.mid(digits, 2) == QLatin1String(". "))
        text.remove(0, digits + 2);
    return text;
}

QString GetCurrentMusic(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface())
        return {};
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return {};
    QStringList players;
    for (const QString& name : names.value()) {
        if (name.startsWith(MprisPrefix))
            players << name;
    }
    // Sorting makes the choice stable when several players are playing at once.
    std::sort(players.begin(), players.end());
    for (const QString& player : players) {
        // A player that does not answer yields an empty string rather than "Playing", so it is
        // skipped.
        if (PlayerProperty(bus, player, QStringLiteral("PlaybackStatus")).toString() != QLatin1String("Playing"))
            continue;
        // The first playing player decides, even when its metadata gives the empty text.
        return TrackText(ToMap(PlayerProperty(bus, player, QStringLiteral("Metadata"))));
    }
    return {};
}

QString GetCurrentMusic() {
    return GetCurrentMusic(QDBusConnection::sessionBus());
}
