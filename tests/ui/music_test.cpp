/*
 * Checks two pieces of music detection: CleanMusicTitle, which strips a leading track number and a
 * trailing player name from a window title, and GetCurrentMusic, which asks MPRIS players on a
 * D-Bus connection what is playing. A private bus is started once and named as this process's
 * session bus, so the default connection reaches it too. Each MprisPlayer lives only inside the
 * test function that makes it, so players never carry over between tests.
 */
#include "support/mprisplayer.h"
#include "ui/common/qtext.h"
#include "ui/entries/music.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTest>
#include <memory>

class MusicTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> Bus;

    // connectToBus with a name already in use returns that connection, so repeated calls share one
    // "caller" connection.
    QDBusConnection Caller() { return QDBusConnection::connectToBus(Bus->Address, "caller"); }

private slots:
    void initTestCase() {
        try {
            // A bus that cannot start becomes a test failure instead of an exception leaving the
            // slot.
            Bus = std::make_unique<PrivateBus>();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // This process only: the default lookup goes to the private bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", Bus->Address.toUtf8());
        QVERIFY(Caller().isConnected());
    }

    void cleanupTestCase() {
        // The named connection is dropped before the bus it points at goes away.
        QDBusConnection::disconnectFromBus("caller");
        Bus.reset();
    }

    void titleCleanUp_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("music");
        // The rows show the rules: leading digits, a point and one blank are dropped; the
        // rightmost " - Winamp", in any letter case, is dropped along with everything after it and
        // the blanks before it. A number without its blank, a blank before the point, or no digits
        // leaves the start untouched.
        QTest::newRow("number and player name") << "12. Artist - Song - Winamp"
                                                << "Artist - Song";
        QTest::newRow("no blank after the point") << "1.Song - Winamp"
                                                  << "1.Song";
        QTest::newRow("no player name") << "12. Song"
                                        << "Song";
        QTest::newRow("nothing to clean") << "Artist - Song"
                                          << "Artist - Song";
        QTest::newRow("any letter case") << "Song - WINAMP"
                                         << "Song";
        QTest::newRow("the rightmost one") << "A - Winamp - Winamp"
                                           << "A - Winamp";
        QTest::newRow("text after it is dropped") << "Song - Winamp [Paused]"
                                                  << "Song";
        QTest::newRow("trailing blanks") << "Song  \t - Winamp"
                                         << "Song";
        QTest::newRow("only one blank after the number") << "7.  Song"
                                                         << " Song";
        QTest::newRow("blank before the point") << "12 . Song"
                                                << "12 . Song";
        QTest::newRow("no digits") << ". Song"
                                   << ". Song";
        QTest::newRow("only the player name") << "- Winamp"
                                              << "";
        QTest::newRow("Cyrillic") << Ru("03. Кино - Звезда - Winamp") << Ru("Кино - Звезда");
        QTest::newRow("empty") << ""
                               << "";
    }

    void titleCleanUp() {
        QFETCH(QString, title);
        QFETCH(QString, music);
        QCOMPARE(CleanMusicTitle(title), music);
    }

    void noPlayerGivesNothing() {
        // With no player on the bus the answer is empty, and an unconnected bus also gives empty
        // rather than an error.
        QCOMPARE(GetCurrentMusic(Caller()), QString());
        // An unconnected bus: no bus at all.
        const QDBusConnection nowhere = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere");
        QVERIFY(!nowhere.isConnected());
        QCOMPARE(GetCurrentMusic(nowhere), QString());
        QDBusConnection::disconnectFromBus("nowhere");
    }

    void playerStates_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("artists");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("music");
        // Only "Playing" yields text; artists are joined with ", " and put before " - " and the
        // title; with no artist the title goes through the same clean-up; no title gives empty.
        QTest::newRow("playing") << "Playing" << QStringList{"Artist"} << "Song"
                                 << "Artist - Song";
        QTest::newRow("paused") << "Paused" << QStringList{"Artist"} << "Song"
                                << "";
        QTest::newRow("stopped") << "Stopped" << QStringList{"Artist"} << "Song"
                                 << "";
        QTest::newRow("two artists") << "Playing" << QStringList{"A", "B"} << "Song"
                                     << "A, B - Song";
        QTest::newRow("title only is cleaned") << "Playing" << QStringList{} << "12. Artist - Song - Winamp"
                                               << "Artist - Song";
        QTest::newRow("no title") << "Playing" << QStringList{"Artist"} << QString() << "";
        QTest::newRow("Cyrillic") << "Playing" << QStringList{Ru("Кино")} << Ru("Звезда") << Ru("Кино - Звезда");
    }

    void playerStates() {
        QFETCH(QString, status);
        QFETCH(QStringList, artists);
        QFETCH(QString, title);
        QFETCH(QString, music);
        // Registered for this row only and gone when the function returns.
        MprisPlayer player(Bus->Address, "fake", status, Track(artists, title));
        QCOMPARE(GetCurrentMusic(Caller()), music);
    }

    void firstPlayingPlayerWins() {
        MprisPlayer paused(Bus->Address, "a_paused", "Paused", Track({"Paused"}, "One"));
        MprisPlayer playing(Bus->Address, "b_playing", "Playing", Track({"Playing"}, "Two"));
        MprisPlayer later(Bus->Address, "c_playing", "Playing", Track({"Later"}, "Three"));
        // The paused player is passed over and b_playing is reported rather than c_playing; once
        // b_playing stops, c_playing is the one reported.
        QCOMPARE(GetCurrentMusic(Caller()), QString("Playing - Two"));
        playing.SetStatus("Stopped");
        QCOMPARE(GetCurrentMusic(Caller()), QString("Later - Three"));
        // The paused player was asked on both calls, so answers are not kept from one call to the
        // next.
        QVERIFY(paused.Requests() >= 2);
    }

    void silentPlayerCostsOnlyItsTimeout() {
        // The last argument makes this player never answer; the 5 s bound shows the call gives up
        // on it after its own timeout and still reaches the next player.
        MprisPlayer silent(Bus->Address, "a_silent", "Playing", Track({"X"}, "Y"), true);
        MprisPlayer playing(Bus->Address, "b_playing", "Playing", Track({"Artist"}, "Song"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(GetCurrentMusic(Caller()), QString("Artist - Song"));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void sessionBusIsTheDefault() {
        MprisPlayer player(Bus->Address, "session", "Playing", Track({"Artist"}, "Song"));
        // No argument means the session bus, which the environment set in initTestCase points at
        // the private bus.
        QCOMPARE(GetCurrentMusic(), QString("Artist - Song"));
    }
};

QTEST_MAIN(MusicTest)
#include "music_test.moc"
