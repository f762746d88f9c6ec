// The desktop notification of news, against a notification service of the test's
// own on a private session bus.

#include "core/net/servicehost.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "support/hostiletexts.h"
#include "support/phpservice.h"
#include "support/privatebus.h"
#include "support/uihome.h"
#include "support/uiwindow.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/news/notification.h"
#include "ui/widgets/trayicon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <memory>

namespace {

// What a desktop's notification daemon offers, recording each call.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString AppName;
        uint ReplacesId;
        QString Icon;
        QString Summary;
        QString Body;
        QStringList Actions;
        QVariantMap Hints;
    };
    QList<Call> Calls;
    uint NextId = 1;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        Calls << Call{appName, replacesId, icon, summary, body, actions, hints};
        return replacesId != 0 ? replacesId : NextId++;
    }
};

} // namespace

class NotificationTest : public QObject {
    Q_OBJECT

private:
    WindowTestHome Test;
    QTemporaryDir DataDirs;
    std::unique_ptr<PrivateBus> Bus;
    QString Address;
    std::unique_ptr<FakeNotifications> Server;
    int Connections = 0;

    // A connection of the fake service, which owns the well-known name.
    QDBusConnection ServerBus() { return QDBusConnection(QStringLiteral("server")); }

    void StartServer() {
        Server = std::make_unique<FakeNotifications>();
        QDBusConnection bus = QDBusConnection::connectToBus(Address, QStringLiteral("server"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(TNewsNotification::Path, Server.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(TNewsNotification::Service));
    }

    void StopServer() {
        QDBusConnection bus = ServerBus();
        bus.unregisterService(TNewsNotification::Service);
        bus.unregisterObject(TNewsNotification::Path);
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        Server.reset();
    }

    QDBusConnection NewClient() {
        return QDBusConnection::connectToBus(Address, QStringLiteral("client%1").arg(++Connections));
    }

    static TFreshNews OneComment() {
        TFreshNews fresh;
        fresh.Comments = {{"boris", "x"}};
        return fresh;
    }

    void Emit(const char* name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(TNewsNotification::Path, TNewsNotification::Interface,
                                                         QString::fromLatin1(name));
        signal.setArguments(arguments);
        QVERIFY(ServerBus().send(signal));
    }

private slots:
    // Where a desktop keeps its notification daemon's service file, one that would
    // leave a mark if the bus ever started it.
    QString Marker() const { return DataDirs.filePath("activated"); }

    void InstallDesktopNotificationService() {
        const QString file = QStringLiteral("dbus-1/services/org.freedesktop.Notifications.service");
        const QString text = QStringLiteral("[D-BUS Service]\nName=org.freedesktop.Notifications\n"
                                            "Exec=/bin/sh -c 'touch %1'\n")
                                 .arg(Marker());
        for (const QString& root : {DataDirs.path(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))}) {
            QVERIFY(QDir(root).mkpath("dbus-1/services"));
            QFile service(QDir(root).filePath(file));
            QVERIFY(service.open(QIODevice::WriteOnly));
            service.write(text.toUtf8());
        }
        qputenv("XDG_DATA_DIRS", DataDirs.path().toLocal8Bit());
    }

private slots:
    void initTestCase() {
        QVERIFY(Test.Start());
        QVERIFY(DataDirs.isValid());
        InstallDesktopNotificationService();
        try {
            Bus = std::make_unique<PrivateBus>();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        Address = Bus->Address;
        // The window's notification uses the session bus: this one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", Address.toLatin1());
    }

    void cleanupTestCase() { Bus.reset(); }

    // The test bus starts no service of the machine's, whatever the desktop has
    // installed: only the test's own fake answers.
    void theMachinesNotificationServiceIsNeverStarted() {
        QDBusConnection bus = NewClient();
        QVERIFY(bus.isConnected());
        const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
        QVERIFY(startable.isValid());
        QVERIFY2(!startable.value().contains(TNewsNotification::Service), qPrintable(startable.value().join(' ')));
        const QDBusReply<void> started = bus.interface()->startService(TNewsNotification::Service);
        QVERIFY(!started.isValid());
        QTest::qWait(200);
        QVERIFY(!QFile::exists(Marker()));
    }

    // Notification services read the body as markup: a text of the service's users
    // goes there as entities, and reads back as the same characters.
    void theBodyIsSentAsPlainText_data() { AddHostileTextRows(); }

    void theBodyIsSentAsPlainText() {
        QFETCH(QString, text);
        StartServer();
        TNewsNotification notification(NewClient());
        QVERIFY(notification.Notify(Ru("Новые комментарии"), text));
        QTRY_COMPARE(Server->Calls.size(), 1);
        const QString body = Server->Calls[0].Body;
        QVERIFY(!body.contains(QLatin1Char('<')));
        QVERIFY(!body.contains(QLatin1Char('>')));
        QString unescaped = body;
        unescaped.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        QCOMPARE(unescaped, text);
        QCOMPARE(Server->Calls[0].Summary, Ru("Новые комментарии"));
        StopServer();
    }

    void nothingIsSentWithoutAService() {
        TNewsNotification onBus(NewClient());
        QVERIFY(!onBus.ServiceAvailable());
        QVERIFY(!onBus.Notify(Ru("Новые комментарии")));

        TNewsNotification noBus(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nobus")));
        QVERIFY(!noBus.Notify(Ru("Новые комментарии")));
    }

    void theTipIsSentAndAClickOnItIsReported() {
        StartServer();
        TNewsNotification notification(NewClient());
        QSignalSpy activated(&notification, &TNewsNotification::Activated);
        QVERIFY(notification.Notify(Ru("Новые сообщения Zimlo")));
        QTRY_COMPARE(Server->Calls.size(), 1);
        QCOMPARE(Server->Calls[0].AppName, QString("Quorvel"));
        QCOMPARE(Server->Calls[0].Summary, Ru("Новые сообщения Zimlo"));
        QCOMPARE(Server->Calls[0].ReplacesId, 0u);
        QVERIFY(Server->Calls[0].Actions.contains("default"));
        QTRY_COMPARE(notification.LastId(), 1u);

        // The next one replaces it rather than piling up.
        QVERIFY(notification.Notify(Ru("Новые комментарии")));
        QTRY_COMPARE(Server->Calls.size(), 2);
        QCOMPARE(Server->Calls[1].ReplacesId, 1u);

        // Another program's notification, or another action: not ours to answer.
        Emit("ActionInvoked", {77u, QString("default")});
        Emit("ActionInvoked", {1u, QString("other")});
        Emit("ActionInvoked", {1u, QString("default")});
        QTRY_COMPARE(activated.count(), 1);
        QTest::qWait(50);
        QCOMPARE(activated.count(), 1);

        // Once closed, it is gone.
        Emit("NotificationClosed", {1u, 2u});
        QTRY_COMPARE(notification.LastId(), 0u);
        Emit("ActionInvoked", {1u, QString("default")});
        QTest::qWait(100);
        QCOMPARE(activated.count(), 1);
        StopServer();
    }

    void theWindowNotifiesWithTheTrayAndAClickOpensTheTab() {
        StartServer();
        QVERIFY(WriteProfile("anna"));
        TZenkWin window;
        QVERIFY(window.LoggedIn());
        ShowSheet(window, "RecordsSheet");
        // News is what a check brought: the one of the login has ended first. The
        // comment is one of this test's own: kept ones of another are no news.
        QTRY_VERIFY(!window.CheckRunning());
        window.Session().CommentList->Add(TComment{"", "", "http://h/c/tray", "", "", ""});

        // Visible: neither the tray nor the desktop is told.
        window.show();
        QVERIFY(!window.Checks().NotifyNews(OneComment()));
        window.hide();
        QVERIFY(window.Checks().NotifyNews(OneComment()));
        QTRY_COMPARE(Server->Calls.size(), 1);
        QCOMPARE(Server->Calls[0].Summary, Ru("1 новый комментарий"));

        QTRY_VERIFY(window.Tray().Notification().LastId() != 0);
        Emit("ActionInvoked", {window.Tray().Notification().LastId(), QString("default")});
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(CurrentSheetName(window), QString("CommentsSheet"));
        QVERIFY(window.Users().LogOut());
        StopServer();
    }

    // What a check brought, read from the bus: counts in the summary, senders and
    // titles in the body, the installed icon and desktop entry; nothing for a check
    // that brought nothing, though the tray still blinks for the unread letters.
    void aCheckTellsWhatItBroughtAndNothingElse() {
        StartServer();
        PhpService service;
        SetServiceHost(service.HostPort());
        service.Admin({"add-user", "anna", "anna"});
        service.Admin({"add-user", "boris", "boris"});
        service.Admin({"add-user", "vera", "vera"});
        const std::string entry = service.Admin({"add-entry", "anna", "Про выходные", "Ездили за город"});
        service.Admin({"send-letter", "boris", "anna", "Встреча", "В субботу?"});
        service.Admin({"send-letter", "vera", "anna", "Книга", "Верну"});
        service.Admin({"add-comment", entry.substr(0, entry.find_first_of("\r\n")), "vera", "А куда ездили?"});
        TestProfile anna = WithPassword("anna");
        anna.Adjust = [](TMyParams& params) { params.FlashIcon = true; };
        QVERIFY(WriteProfile("anna", anna));
        auto window = NewTestWindow();
        QVERIFY(window->LoggedIn());
        window->hide();

        auto check = [&window] {
            ActionOf(*window, "ACheckMessages")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        };
        check();
        QTRY_COMPARE(Server->Calls.size(), 1);
        const FakeNotifications::Call call = Server->Calls[0];
        QCOMPARE(call.Summary, Ru("2 новых письма, 1 комментарий"));
        QCOMPARE(call.Body, Ru("boris: Встреча\nvera: Книга\nvera: А куда ездили?"));
        QCOMPARE(call.Icon, QString("io.github.quorvel.Quorvel"));
        QCOMPARE(call.Hints.value("desktop-entry").toString(), QString("io.github.quorvel.Quorvel"));
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::Mail);

        check();
        QTest::qWait(200);
        QCOMPARE(Server->Calls.size(), 1);
        QVERIFY(window->Tray().Icon().IsAnimating());

        // The next news replaces the notification on screen.
        service.Admin({"send-letter", "boris", "anna", "Ещё", "Текст"});
        check();
        QTRY_COMPARE(Server->Calls.size(), 2);
        QCOMPARE(Server->Calls[1].Summary, Ru("1 новое письмо"));
        QCOMPARE(Server->Calls[1].ReplacesId, window->Tray().Notification().LastId());
        QVERIFY(Server->Calls[1].ReplacesId != 0);
        QVERIFY(window->Users().LogOut());
        window.reset();
        // The letters stay in anna's mailbox: the next tests start afresh.
        WindowTestHome::Reset();
        StopServer();
    }

    // Stock GNOME shows no tray: a minimized window is how the program waits
    // there, and it still has to say that news came.
    void aMinimizedWindowSignalsNewsWithoutATray() {
        StartServer();
        QVERIFY(WriteProfile("anna"));
        TZenkWin window;
        QVERIFY(window.LoggedIn());
        QList<QWidget*> alerted;
        window.Checks().Alert = [&alerted](QWidget* widget) { alerted << widget; };
        QTRY_VERIFY(!window.CheckRunning());
        window.Session().CommentList->Add(TComment{"", "", "http://h/c/minimized", "", "", ""});

        window.show();
        QVERIFY(!window.Checks().NotifyNews(OneComment()));
        QVERIFY(alerted.isEmpty());

        window.showMinimized();
        QVERIFY(window.Checks().NotifyNews(OneComment()));
        QCOMPARE(alerted, QList<QWidget*>{&window});
        QTRY_COMPARE(Server->Calls.size(), 1);
        QCOMPARE(Server->Calls[0].Summary, Ru("1 новый комментарий"));
        QCOMPARE(window.Tray().Icon().NewsKind, TNewsKind::Comments);
        QVERIFY(window.Tray().Icon().IsAnimating());

        // Back from the taskbar, the news has been seen: the icon stops blinking.
        window.showNormal();
        QTRY_VERIFY(!window.Tray().Icon().HasAnimation());

        // Hidden in the tray there is no taskbar button to mark.
        alerted.clear();
        window.hide();
        QVERIFY(window.Checks().NotifyNews(OneComment()));
        QVERIFY(alerted.isEmpty());
        QTRY_COMPARE(Server->Calls.size(), 2);
        QVERIFY(window.Users().LogOut());
        StopServer();
    }
};

QTEST_MAIN(NotificationTest)
#include "notification_test.moc"
