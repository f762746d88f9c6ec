// The demo that ./run.sh starts, headless: the seeded reference service, the
// profile that tools/demo-profile.sh makes, then the window. A newcomer must
// find friends, comments and letters in it, and every page it opens must be one
// the service serves.

#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "support/phpservice.h"
#include "support/uifind.h"
#include "support/uiwindow.h"
#include "ui/app/zenkwin.h"
#include "ui/common/links.h"
#include "ui/common/qtext.h"
#include "ui/friends/friendlistmodel.h"
#include "ui/friends/friendstab.h"
#include "ui/mail/kmailwin.h"
#include "ui/news/commentlistmodel.h"
#include "ui/news/commentstab.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <memory>

#ifndef QUORVEL_CLI_PATH
#error "the demo test runs quorvel-cli"
#endif

namespace {

// Status stays 0 and the other fields stay empty when the connection fails or no header end
// arrives.
struct Page {
    int Status = 0;
    QByteArray Type;
    QByteArray Body;
};

// One GET over a real socket, read until the server closes.
Page Get(const QUrl& url) {
    QTcpSocket socket;
    // Port 80 when the URL gives none; each wait, connecting and reading, lasts up to five
    // seconds.
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    Page page;
    if (!socket.waitForConnected(5000))
        return page;
    // Only path and query go in the request line; HTTP/1.0 makes the server close after its reply,
    // which is what ends the read loop.
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/'); // the home page: the host alone
    socket.write("GET " + target + " HTTP/1.0\r\nHost: " + url.authority().toLatin1() + "\r\n\r\n");
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    // Picks up bytes that arrived together with the close, after the loop has stopped.
    reply += socket.readAll();
    const int split = reply.indexOf("\r\n\r\n");
    // Split on "\n" alone, so header lines keep their trailing "\r"; the Content-Type value is
    // trimmed below.
    const QList<QByteArray> head = reply.left(split).split('\n');
    if (head.isEmpty() || split < 0)
        return page;
    // In a status line such as "HTTP/1.0 200 OK", the three characters from index 9 are "200".
    page.Status = head[0].mid(9, 3).toInt();
    for (const QByteArray& line : head)
        if (line.toLower().startsWith("content-type:"))
            page.Type = line.mid(13).trimmed().toLower();
    page.Body = reply.mid(split + 4);
    return page;
}

} // namespace

class DemoTest : public QObject {
    Q_OBJECT

private:
    WindowTestHome Test;
    std::unique_ptr<PhpService> Service;

    // What run.sh does before it starts the window.
    void PrepareDemoProfile() {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        // The script gets the command-line tool's path and the service's host:port; its merged
        // output becomes the failure message.
        script.start(QStringLiteral(QUORVEL_SOURCE_DIR "/tools/demo-profile.sh"),
                     {QStringLiteral(QUORVEL_CLI_PATH), QString::fromStdString(Service->HostPort())});
        QVERIFY(script.waitForFinished(60000));
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, script.readAll().constData());
    }

private slots:
    // Order matters: the temporary home and auto-answered dialogs come first, the bus address
    // points to a socket that does not exist, and the service is seeded and set as the host before
    // the profile script talks to it.
    void initTestCase() {
        QVERIFY(Test.Start());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
        Service = std::make_unique<PhpService>();
        Service->Seed();
        SetServiceHost(Service->HostPort());
        PrepareDemoProfile();
    }

    // Stops the service after the last test.
    void cleanupTestCase() { Service.reset(); }

    void theWindowOpensWithFriendsCommentsAndLetters() {
        auto window = NewTestWindow();
        QVERIFY(window->LoggedIn());
        QCOMPARE(window->Session().Login(), std::string("anna"));
        // The first check runs at login, as checking is on.
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        // The login and first check finished without any message box being shown.
        QVERIFY(Dialogs::Shown().empty());

        TFriendListModel* friends = Child<TFriendListModel>(*Named<TFriendsTab>(window.get(), "FriendsSheet"), "Model");
        QCOMPARE(friends->rowCount(), 2);
        QStringList names;
        for (int row = 0; row < friends->rowCount(); ++row)
            names << friends->index(row, 0).data(TFriendListModel::NameRole).toString();
        // Sorted because the order of friends the service returns is not fixed.
        names.sort();
        QCOMPARE(names, (QStringList{"boris", "vera"}));

        TCommentListModel* comments =
            Child<TCommentListModel>(*Named<TCommentsTab>(window.get(), "CommentsSheet"), "Model");
        QCOMPARE(comments->rowCount(), 2);
        QCOMPARE(TabCaption(*window, "CommentsSheet"), Ru("Комментарии - 2"));

        const TLetterList& inbox = window->Session().KMailBox->Inbox;
        QCOMPARE(inbox.Count(), 2);
        QCOMPARE(inbox.UnreadCount(), 2);
        // Both seeded letters are unread, and the mail tab's caption carries that count.
        QCOMPARE(TabCaption(*window, "KMailSheet"), QString("Zimlo - 2"));

        // Every address the window hands to the desktop is a page of the service.
        window->show();
        QList<QUrl> opened;
        // Records each address instead of opening it; the three actions and the click on Label4
        // give four addresses, the friend's journal a fifth, and SetLinkOpener({}) puts the
        // default back.
        SetLinkOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        for (const char* action : {"AOpenJournal", "NHelp", "AFOpenLink"})
            ActionOf(*window, action)->trigger();
        QLabel* home = Named<QLabel>(window.get(), "Label4");
        QTest::mouseClick(home, Qt::LeftButton, {}, home->rect().center());
        // A friend's journal, as a click on the friend's name opens it.
        const TFriend& friendOfAnna = window->Session().MyParams->Friends[0];
        opened << QUrl(TZenkWin::ServiceAddress(QStringLiteral("/journal.php?userid=%1").arg(friendOfAnna.Id)));
        SetLinkOpener({});
        QCOMPARE(opened.size(), 5);

        // And each comment's own address.
        for (int row = 0; row < comments->rowCount(); ++row)
            opened << QUrl(comments->index(row, 0).data(TCommentListModel::UrlRole).toString());

        // Each address must come back as 200 with UTF-8 HTML, and a URL with a fragment must name
        // an element id on its page.
        for (const QUrl& url : opened) {
            const Page page = Get(url);
            QVERIFY2(page.Status == 200, qPrintable(url.toString() + ": " + QString::number(page.Status)));
            QCOMPARE(page.Type, QByteArray("text/html; charset=utf-8"));
            QVERIFY2(page.Body.contains("<html"), qPrintable(url.toString()));
            if (url.hasFragment())
                QVERIFY2(page.Body.contains("id=\"" + url.fragment().toLatin1() + "\""), qPrintable(url.toString()));
        }
        // Logs out at the end of the test.
        QVERIFY(window->Users().LogOut());
    }
};

QTEST_MAIN(DemoTest)
#include "demo_test.moc"
