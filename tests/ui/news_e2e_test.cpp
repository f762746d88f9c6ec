// The news check in the real main window against the reference service: what the
// tabs, the tray icon and the friends' counters show after F5.

#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/phpservice.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "support/uiimage.h"
#include "support/uiwindow.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/friends/frienddelegate.h"
#include "ui/friends/friendlistmodel.h"
#include "ui/friends/friendstab.h"
#include "ui/news/commentlistmodel.h"
#include "ui/news/commentstab.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/progressbar.h"
#include "ui/widgets/trayicon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Strips only trailing newlines and carriage returns, so admin output such as "12\n" becomes "12"
// for std::stoi; inner tabs and leading text stay, and text made only of line ends becomes empty.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Collects the addresses the window hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each URL routed to Open, in the order the window asked for it; the tests check for either
    // zero or one entry.
    QList<QUrl> Urls;
public slots:
    // Registered by name through QDesktopServices::setUrlHandler, so it must stay a public slot
    // spelled exactly Open.
    void Open(const QUrl& url) { Urls << url; }
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // A zero sin_port lets the kernel pick a free loopback port, and getsockname reads that port
    // back. The socket is closed without listen, so a later connect to the port is refused. If
    // bind or getsockname fails, the result stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The tab image with the news mark has visible pixels; the plain one has none.
bool HasNewsMark(const QIcon& icon) {
    // Renders at 7x10 and converts to ARGB32 so qAlpha reads a real alpha channel. It returns at
    // the first pixel with alpha above zero. A null icon gives a null image of size 0, so the
    // loops do not run and the result is false.
    const QImage image = icon.pixmap(7, 10).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

class NewsEndToEndTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and reset before every test in init.
    WindowTestHome Test;
    // A fresh service per test, created in init and destroyed in cleanup; every Admin call goes
    // through it.
    std::unique_ptr<PhpService> Service;
    // Filled from the add-user output in SeedNews. MakeAnna uses these ids for the friend records,
    // and clickingAFriendMarksTheEntriesRead uses BorisId for the expected journal URL.
    int BorisId = 0;
    int VeraId = 0;

    // Trims the trailing line end so single-value outputs, such as a new user id or entry id, can
    // go straight to std::stoi or to another admin command.
    std::string Admin(const std::vector<std::string>& args) { return Trimmed(Service->Admin(args)); }

    // anna gets 3 comments and 2 letters; her friend boris has 3 new entries, vera none.
    void SeedNews() {
        // The users must exist before any entry, comment, letter or friendship refers to them;
        // anna's id is not needed, so her result is dropped.
        Admin({"add-user", "anna", "anna"});
        BorisId = std::stoi(Admin({"add-user", "boris", "boris"}));
        VeraId = std::stoi(Admin({"add-user", "vera", "vera"}));
        // add-entry prints the new entry id, which add-comment takes as its first argument.
        const std::string first = Admin({"add-entry", "anna", "Первая запись", "Привет! Это первая запись."});
        const std::string second = Admin({"add-entry", "anna", "Про выходные", "Ездили за город, было здорово."});
        // The order boris on the first entry, vera on the second, vera on the first is the order
        // the comments tab is expected to list (the authors and texts at 199).
        Admin({"add-comment", first, "boris", "Поздравляю с началом журнала!"});
        Admin({"add-comment", second, "vera", "А куда ездили?"});
        Admin({"add-comment", first, "vera", "Пиши чаще."});
        Admin({"send-letter", "boris", "anna", "Встреча", "Встречаемся в субботу?"});
        Admin({"send-letter", "vera", "anna", "Книга", "Верну книгу на следующей неделе."});
        Admin({"befriend", "anna", "vera"});
        Admin({"befriend", "anna", "boris"});
        // vera's single entry matches the one post her friend record already knows, so she has 0
        // new entries.
        Admin({"add-entry", "vera", "Стихи", "Мороз и солнце."});
        // Three entries against the 0 known in boris's friend record give the 3 new entries the
        // Friends caption shows.
        for (const char* title : {"Один", "Два", "Три"})
            Admin({"add-entry", "boris", title, "Новости"});
    }

    // anna's profile: she knows vera's one entry and none of boris's.
    void MakeAnna() {
        TestProfile anna = WithPassword("anna");
        // Runs on the profile's params before they are written. The friend tuples are name, id,
        // known posts, new posts, which matches the arithmetic at 410 and 411.
        anna.Adjust = [this](TMyParams& params) {
            params.FlashIcon = true;
            // Written in the order vera then boris. readAllAndMarkAllReset indexes this stored
            // order without running a check, while after a check
            // clickingAFriendMarksTheEntriesRead finds boris at index 0.
            params.Friends.AddCopy({"vera", VeraId, 1, 0});
            params.Friends.AddCopy({"boris", BorisId, 0, 0});
        };
        QVERIFY(WriteProfile("anna", anna));
    }

    static std::unique_ptr<TZenkWin> NewWindow() { return NewTestWindow(); }

    // sheet is the object name of a tab page; Caption returns that page's tab text, and Image
    // returns its tab icon.
    static QString Caption(TZenkWin& window, const char* sheet) { return TabCaption(window, sheet); }
    static QIcon Image(TZenkWin& window, const char* sheet) { return TabIcon(window, sheet); }

    // Starts a check through the same action the menu and F5 use, and waits up to 20 s for it to
    // end. It then requires that no worker thread is left behind.
    static void RunCheck(TZenkWin& window) {
        ActionOf(window, "ACheckMessages")->trigger();
        // The check must already count as running right after trigger; a check that was refused or
        // finished synchronously fails here.
        QVERIFY(window.CheckRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!window.CheckRunning(), 20000);
        QCOMPARE(window.RunningThreads(), 0);
    }

    // Visible and active is the state in which the tabs carry the news and the tray does not blink
    // (see 216).
    static void ShowActive(TZenkWin& window) {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Finds "login=L\tposts=" in the user list and reads the digits after it. For example,
    // "id=3\tlogin=boris\tposts=3" gives 3; a missing login gives -1.
    int ServiceTotalOf(const std::string& login) {
        // list-users: "id=N<TAB>login=L<TAB>posts=P" per line.
        const std::string users = Service->Admin({"list-users"});
        const std::string key = "login=" + login + "\tposts=";
        const auto at = users.find(key);
        return at == std::string::npos ? -1 : std::atoi(users.c_str() + at + key.size());
    }

private slots:
    void initTestCase() {
        QVERIFY(Test.Start());
        // Never reach the desktop session of whoever runs the tests.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
    }

    // The order matters. The home is reset, a new service starts, the client is pointed at its
    // host and port, the data is seeded, and only then is anna's profile written, because MakeAnna
    // needs the ids that SeedNews fills in.
    void init() {
        WindowTestHome::Reset();
        Service = std::make_unique<PhpService>();
        SetServiceHost(Service->HostPort());
        SeedNews();
        MakeAnna();
    }

    // Stops the service so the next init seeds a fresh one.
    void cleanup() { Service.reset(); }

    void visibleWindowShowsTheNewsInTheTabsAndBlinksNothing() {
        auto window = NewWindow();
        QVERIFY(window->LoggedIn());
        // Before the first check, the captions carry no count.
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии"));
        QCOMPARE(Caption(*window, "FriendsSheet"), QString("Friends"));
        QVERIFY(!HasNewsMark(Image(*window, "FriendsSheet")));
        ShowActive(*window);

        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY(window->CheckRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);

        // The counts come from SeedNews: 3 comments, 3 new friend entries (boris 3 plus vera 0),
        // and 2 unread letters for the mail tab.
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 3"));
        QCOMPARE(Caption(*window, "FriendsSheet"), QString("Friends - 3"));
        QCOMPARE(window->Session().KMailBox->Inbox.UnreadCount(), 2);
        QCOMPARE(Caption(*window, "KMailSheet"), QString("Zimlo - 2"));
        QVERIFY(HasNewsMark(Image(*window, "KMailSheet")));
        QVERIFY(HasNewsMark(Image(*window, "CommentsSheet")));
        QVERIFY(HasNewsMark(Image(*window, "FriendsSheet")));
        // The records tab has no news, so its icon stays without the mark.
        QVERIFY(!HasNewsMark(Image(*window, "RecordsSheet")));

        // Comments in the service's order, oldest first.
        TCommentListModel* comments =
            Child<TCommentListModel>(*Named<TCommentsTab>(window.get(), "CommentsSheet"), "Model");
        QCOMPARE(comments->rowCount(), 3);
        const QStringList authors{Ru("Автор: boris"), Ru("Автор: vera"), Ru("Автор: vera")};
        const QStringList texts{Ru("Поздравляю с началом журнала!"), Ru("А куда ездили?"), Ru("Пиши чаще.")};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(comments->index(row, 0).data(TCommentListModel::AuthorRole).toString(), authors[row]);
            QCOMPARE(comments->index(row, 0).data(TCommentListModel::CommentTextRole).toString(), texts[row]);
        }
        // Row 1 is vera's comment on the second entry, and PostTextRole gives the text of that
        // entry.
        QCOMPARE(comments->index(1, 0).data(TCommentListModel::PostTextRole).toString(),
                 Ru("Ездили за город, было здорово."));
        // Friends with more new entries first.
        TFriendListModel* friends = Child<TFriendListModel>(*Named<TFriendsTab>(window.get(), "FriendsSheet"), "Model");
        // boris, with 3 new entries, comes first although the profile lists vera first.
        QCOMPARE(friends->rowCount(), 2);
        QCOMPARE(friends->index(0, 0).data(TFriendListModel::NameRole).toString(), QString("boris"));
        QCOMPARE(friends->index(0, 0).data(TFriendListModel::NewPostsRole).toInt(), 3);
        QCOMPARE(friends->index(1, 0).data(TFriendListModel::NameRole).toString(), QString("vera"));
        QCOMPARE(friends->index(1, 0).data(TFriendListModel::NewPostsRole).toInt(), 0);

        // The window is visible: the tabs tell, the tray does not blink.
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::None);
        QVERIFY(!window->Tray().Icon().HasAnimation());

        // A click on a comment opens its page.
        ShowSheet(*window, "CommentsSheet");
        UrlCatcher catcher;
        // Sends http URLs to catcher.Open instead of a browser. The handler is removed right after
        // the click, so no later code reaches this stack object.
        QDesktopServices::setUrlHandler("http", &catcher, "Open");
        // Scrolling first puts the third row inside the viewport, so its visualRect is usable and
        // the click lands on it.
        Named<QAbstractItemView>(window.get(), "CommentListBox")->scrollTo(comments->index(2, 0));
        const QRect third = Named<QAbstractItemView>(window.get(), "CommentListBox")->visualRect(comments->index(2, 0));
        QTest::mouseClick(Named<QAbstractItemView>(window.get(), "CommentListBox")->viewport(), Qt::LeftButton, {},
                          third.center());
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(catcher.Urls.size(), 1);
        QVERIFY2(catcher.Urls[0].toString().contains("/journal.php?entry="), qPrintable(catcher.Urls[0].toString()));
        // The opened page must be exactly the UrlRole value of the clicked row.
        QCOMPARE(catcher.Urls[0].toString(), comments->index(2, 0).data(TCommentListModel::UrlRole).toString());
        QVERIFY(window->Users().LogOut());
    }

    void hiddenWindowBlinksForMailUntilTheLettersAreRead() {
        auto window = NewWindow();
        // Shows the tray icon with a base tip. Later checks compare against this tip, and the
        // kinds below replace it.
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");
        // Starting on the records tab proves that the tray click itself switches to the mail tab.
        ShowSheet(*window, "RecordsSheet");
        RunCheck(*window);

        // Mail first, though comments and friends have news too.
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::Mail);
        QCOMPARE(window->Tray().Icon().Tip(), Ru("Новые сообщения Zimlo"));
        QVERIFY(window->Tray().Icon().IsAnimating());
        QVERIFY(BlinksWith(*window, IconMail));

        // A click on the tray icon opens the mail tab.
        emit window->Tray().Icon().Clicked();
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(CurrentSheetName(*window), QString("KMailSheet"));
        QVERIFY(!window->Tray().Icon().HasAnimation());

        // Back in the tray. The service has no new letters, but two are still unread:
        // the next check signals mail again, before the new comment.
        window->hide();
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");
        // Clearing NewsKind makes the next check choose the kind anew instead of keeping the last
        // one.
        window->Tray().Icon().NewsKind = TNewsKind::None;
        // Drops the first three characters of the list-entries output and takes the text up to the
        // first tab as the entry id for add-comment.
        const std::string entry = Trimmed(Service->Admin({"list-entries", "anna"}).substr(3));
        Admin({"add-comment", entry.substr(0, entry.find('\t')), "boris", "Ещё один"});
        RunCheck(*window);
        // The service sent no new letters, and the two kept letters are still in the inbox.
        QCOMPARE(window->Session().KMailBox->Inbox.Count(), 2);
        // The 3 kept comments plus the 1 new one give 4.
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 4"));
        // Mail still takes priority over the new comment because both letters are unread.
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::Mail);
        QVERIFY(window->Tray().Icon().IsAnimating());

        // Letters read and no new comment: the kept comments were told already,
        // boris's entries are what is left.
        TLetterList& inbox = window->Session().KMailBox->Inbox;
        // Marking the letters read locally removes mail as news without asking the service.
        for (int i = 0; i < inbox.Count(); ++i)
            inbox[i]->Read = 1;
        RunCheck(*window);
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 4"));
        // With mail read and no new comment, boris's 3 unread entries decide the tray kind.
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::Friends);
        QCOMPARE(window->Tray().Icon().Tip(), Ru("Новые записи friends"));
        QVERIFY(BlinksWith(*window, IconFriends));
        QVERIFY(window->Users().LogOut());
    }

    void failedExchangeSaysNothingAndEndsTheAnimation() {
        auto window = NewWindow();
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");
        // Puts a blank comment in the kept list, and FillCommentList brings the caption to a count
        // of 1, so the test can see that a failed check keeps it.
        window->Session().CommentList->Add(TComment{});
        window->FillCommentList();
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 1"));
        // Connections to this port are refused, so the exchange fails.
        SetServiceHost("127.0.0.1:" + std::to_string(ClosedPort()));

        RunCheck(*window);
        QVERIFY(Dialogs::Shown().empty());
        QVERIFY(!window->Tray().Icon().HasAnimation());
        // The tip returns to the base text set at 280 rather than showing an error.
        QCOMPARE(window->Tray().Icon().Tip(), QString("Quorvel v.1"));
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::None);
        QVERIFY(!ActivityBarShown(*window));
        // The kept comments stay.
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 1"));
        // After the failure the check action is enabled again, so the user can retry.
        QVERIFY(ActionOf(*window, "ACheckMessages")->isEnabled());
        QVERIFY(window->Users().LogOut());
    }

    // A refused check is said: the tray tip and the log each time, a box only for
    // the first check the user asked for, never for the timer's.
    void wrongPasswordIsSaidOnceInABoxAndAlwaysInTheTip_data() {
        // Each row writes a profile under login with password; none of them can log in to the
        // service.
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "anna"
                                        << "wrong";
        QTest::newRow("no password") << "anna"
                                     << "";
        // Two unknown logins are covered, one Cyrillic and one Latin.
        QTest::newRow("unknown login") << Ru("никто") << "anna";
        QTest::newRow("unknown latin login") << "nobody"
                                             << "nobody";
    }

    void wrongPasswordIsSaidOnceInABoxAndAlwaysInTheTip() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        TestProfile profile;
        profile.Adjust = [&](TMyParams& params) {
            params.Password = FromQt(password);
            // CheckMessages makes the window start a check right after login; that check counts as
            // the timer's.
            params.CheckMessages = true;
        };
        QVERIFY(WriteProfile(FromQt(login), profile));
        Dialogs::ClearShown();
        auto window = NewWindow();
        // The check at login is the timer's: no box.
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        QVERIFY(Dialogs::Shown().empty());
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");
        const QString said = Ru("Проверка не выполнена: Неверный логин или пароль");

        // Two checks asked for by the user: the tip and the log show the refusal both times, but
        // the box appears only for the first.
        for (int asked = 0; asked < 2; ++asked) {
            RunCheck(*window);
            QCOMPARE(window->Tray().Icon().Tip(), said);
            QVERIFY(Named<QPlainTextEdit>(window.get(), "Log")->toPlainText().contains(said));
            // A tool button also named Log must be visible within the window after a refusal.
            QVERIFY(Named<QToolButton>(window.get(), "Log")->isVisibleTo(window.get()));
        }
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(Dialogs::Shown()[0].Text, said);
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Warning);
        // Nothing of anna's changed: the letters wait on the service.
        QCOMPARE(window->Session().KMailBox->Inbox.Count(), 0);
        QVERIFY(window->Users().LogOut());
    }

    void clickingAFriendMarksTheEntriesRead() {
        auto window = NewWindow();
        ShowActive(*window);
        RunCheck(*window);
        QCOMPARE(Caption(*window, "FriendsSheet"), QString("Friends - 3"));
        ShowSheet(*window, "FriendsSheet");
        // Lets the friends sheet lay out so the list view's visualRect is valid before the click.
        QCoreApplication::processEvents();

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("http", &catcher, "Open");
        TFriendListModel* friends = Child<TFriendListModel>(*Named<TFriendsTab>(window.get(), "FriendsSheet"), "Model");
        const QModelIndex boris = friends->index(0, 0);
        // NameRect computes where the name is drawn inside the row from the row rect, font and
        // text, so the click hits the name itself rather than empty space in the row.
        const QRect name = TFriendDelegate::NameRect(
            Named<QAbstractItemView>(window.get(), "FriendListBox")->visualRect(boris),
            Named<QAbstractItemView>(window.get(), "FriendListBox")->font(), QString("boris"));
        QTest::mouseClick(Named<QAbstractItemView>(window.get(), "FriendListBox")->viewport(), Qt::LeftButton, {},
                          name.center());
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(catcher.Urls.size(), 1);
        QCOMPARE(catcher.Urls[0].toString(), QString::fromStdString("http://" + Service->HostPort() +
                                                                    "/journal.php?userid=" + std::to_string(BorisId)));

        // Marked at once, shown after the click: the row is not rebuilt inside its own click.
        const TFriend& record = window->Session().MyParams->Friends[0];
        QCOMPARE(record.Name, std::string("boris"));
        QCOMPARE(record.NewPosts, 0);
        // The known post count must equal the service's total for boris, which is 3.
        QCOMPARE(record.Posts, ServiceTotalOf("boris"));
        QCOMPARE(record.Posts, 3);
        // The stored record is already reset, but the model still shows 3 right after the click.
        // QTRY_COMPARE waits for the deferred refresh, after which the row shows 0.
        QCOMPARE(friends->index(0, 0).data(TFriendListModel::NewPostsRole).toInt(), 3);
        QTRY_COMPARE(Caption(*window, "FriendsSheet"), QString("Friends"));
        QCOMPARE(friends->index(0, 0).data(TFriendListModel::NewPostsRole).toInt(), 0);
        QVERIFY(!HasNewsMark(Image(*window, "FriendsSheet")));

        // The next check counts only what boris writes afterwards.
        Admin({"add-entry", "boris", "Четыре", "Ещё новости"});
        RunCheck(*window);
        QCOMPARE(Caption(*window, "FriendsSheet"), QString("Friends - 1"));
        QVERIFY(window->Users().LogOut());
    }

    void readAllAndMarkAllReset_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("page");
        // AFOpenLink opens anna's friends page; AFReset opens nothing. Both must clear the counts.
        QTest::newRow("read all") << "AFOpenLink"
                                  << "/journal.php?action=friends&login=anna";
        QTest::newRow("mark all") << "AFReset"
                                  << "";
    }

    void readAllAndMarkAllReset() {
        QFETCH(QString, action);
        QFETCH(QString, page);
        auto window = NewWindow();
        TFriendList& list = window->Session().MyParams->Friends;
        // Set straight on the stored list without a check, so index 0 is vera and index 1 is
        // boris, as MakeAnna wrote them.
        list[0].NewPosts = 2;
        list[1].NewPosts = 4;
        window->FillFriendList();
        // 2 + 4 new entries give 6.
        QCOMPARE(Caption(*window, "FriendsSheet"), QString("Friends - 6"));

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("http", &catcher, "Open");
        window->findChild<QAction*>(action)->trigger();
        QDesktopServices::unsetUrlHandler("http");
        // Zero URLs for AFReset and exactly one for AFOpenLink.
        QCOMPARE(catcher.Urls.size(), page.isEmpty() ? 0 : 1);
        if (!page.isEmpty())
            QCOMPARE(catcher.Urls[0].toString(), QString::fromStdString("http://" + Service->HostPort()) + page);
        QCOMPARE(Caption(*window, "FriendsSheet"), QString("Friends"));
        // Each friend's new count is folded into the known posts: vera 1 + 2 = 3, boris 0 + 4 = 4.
        QCOMPARE(list[0].Posts, 3); // vera: 1 + 2
        QCOMPARE(list[1].Posts, 4); // boris: 0 + 4
        QCOMPARE(list[0].NewPosts + list[1].NewPosts, 0);
        QVERIFY(window->Users().LogOut());
    }

    // The service reports each comment once: what came while anna was away stays
    // until she clears it, across checks that bring nothing, a logout and a restart.
    void commentsStayUntilClearedAcrossChecksLogoutAndRestart() {
        auto window = NewWindow();
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");
        RunCheck(*window);
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 3"));
        // Letters read and friends gone: only comments could still be news.
        TLetterList& inbox = window->Session().KMailBox->Inbox;
        for (int i = 0; i < inbox.Count(); ++i)
            inbox[i]->Read = 1;
        // With the letters read and no friends left, only comments can still be news.
        window->Session().MyParams->Friends.Items.clear();
        window->Tray().Icon().NewsKind = TNewsKind::None;

        RunCheck(*window);
        // The service sends nothing new, yet the 3 kept comments stay, with the tab mark.
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 3"));
        QVERIFY(HasNewsMark(Image(*window, "CommentsSheet")));
        QCOMPARE(Named<TCommentsTab>(window.get(), "CommentsSheet")->Count(), 3);
        // Nothing new came: the tray does not blink for the kept ones.
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::None);
        QVERIFY(!window->Tray().Icon().HasAnimation());

        const std::string entry = Trimmed(Service->Admin({"list-entries", "anna"}).substr(3));
        Admin({"add-comment", entry.substr(0, entry.find('\t')), "boris", "Ещё один"});
        RunCheck(*window);
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 4"));
        // One new comment makes comments the tray kind, and the caption grows to 4.
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::Comments);
        QCOMPARE(window->Tray().Icon().Tip(), Ru("Новые комментарии"));
        QVERIFY(BlinksWith(*window, IconComments));

        QVERIFY(window->Users().LogOut());
        // Logging out clears the caption count; logging back in and waiting for the login check
        // restores all 4 from the stored list.
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии"));
        QVERIFY(window->Users().LogIn("anna"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 4"));

        // A restart: a new window logs anna in and shows them in the order they came.
        QVERIFY(window->Users().LogOut());
        // Destroying the window and creating a new one stands in for a restart. The new window
        // logs anna in and runs its own check.
        window.reset();
        window = NewWindow();
        QVERIFY(window->LoggedIn());
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 4"));
        TCommentListModel* comments =
            Child<TCommentListModel>(*Named<TCommentsTab>(window.get(), "CommentsSheet"), "Model");
        QCOMPARE(comments->index(0, 0).data(TCommentListModel::CommentTextRole).toString(),
                 Ru("Поздравляю с началом журнала!"));
        // Row 0 is the oldest comment and row 3 the newest, in the order they arrived.
        QCOMPARE(comments->index(3, 0).data(TCommentListModel::CommentTextRole).toString(), Ru("Ещё один"));

        // "Очистить" empties the list for good.
        ActionOf(*window, "ACommentsClear")->trigger();
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии"));
        QVERIFY(window->Users().LogOut());
        window.reset();
        window = NewWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии"));
        QVERIFY(Dialogs::Shown().empty());
        QVERIFY(window->Users().LogOut());
    }

    void clearDoesNotWaitForARunningCheck() {
        auto window = NewWindow();
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");
        // Adds a pause to each exchange so the check runs long enough to be observed midway.
        window->Host().SetPauseMs(300); // the check takes about a second
        ActionOf(*window, "ACheckMessages")->trigger();
        // Waits until the tip names the comments stage, which proves the check is still running.
        QTRY_COMPARE_WITH_TIMEOUT(window->Tray().Icon().Tip(), Ru("Проверка комментариев"), 10000);
        // The eye blinks while the check runs, until it ends.
        const auto* frames = window->Tray().Icon().AnimationFrames();
        QVERIFY(frames);
        // The running check plays four frames, open, closed, open, closed, with these durations.
        // Comparing cacheKey requires the same icon that ResourceIcon returns, not just similar
        // pixels.
        QCOMPARE(frames->size(), std::size_t(4));
        const int durations[] = {1000, 150, 300, 150};
        const int icons[] = {IconEyeOpen, IconEyeClosed, IconEyeOpen, IconEyeClosed};
        for (std::size_t i = 0; i < 4; ++i) {
            QCOMPARE((*frames)[i].Duration, durations[i]);
            QCOMPARE((*frames)[i].Icon.cacheKey(), ResourceIcon(icons[i]).cacheKey());
        }
        // A repeat count of -1 keeps the eye blinking until the check ends.
        QCOMPARE(window->Tray().Icon().Repeats(), -1);
        QVERIFY(ActivityBarShown(*window));
        // A kept comment is added while the check runs, so the clear below has something to
        // remove.
        window->Session().CommentList->Add(TComment{});
        window->FillCommentList();
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 1"));

        QVERIFY(ActionOf(*window, "ACommentsClear")->isEnabled());
        ActionOf(*window, "ACommentsClear")->trigger();
        // Clear took effect while the check kept running; it did not wait for the check to finish.
        QVERIFY(window->CheckRunning());
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии"));
        QCOMPARE(Named<TCommentsTab>(window.get(), "CommentsSheet")->Count(), 0);

        // What the check brings shows when it ends.
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        // When the check ends, its three comments from the service show, and the cleared one does
        // not come back.
        QCOMPARE(Caption(*window, "CommentsSheet"), Ru("Комментарии - 3"));
        QVERIFY(window->Users().LogOut());
    }

    void tabsWithNewsArePictured() {
        auto window = NewWindow();
        ShowActive(*window);
        RunCheck(*window);
        // Screenshots are saved only when this environment variable names a folder; otherwise the
        // images are only checked.
        const QByteArray folder = qgetenv("QUORVEL_NEWS_SHOTS");
        for (QWidget* sheet : {SheetOf(*window, "CommentsSheet"), SheetOf(*window, "FriendsSheet")}) {
            PagesOf(*window)->setCurrentWidget(sheet);
            // Gives the switched tab time to repaint before the window is grabbed.
            QTest::qWait(50);
            const QImage picture = window->grab().toImage();
            QVERIFY(picture.width() >= 400 && picture.height() >= 300);
            // At least 16 distinct colours rule out a blank or flat render; on failure the message
            // reports the count.
            QVERIFY2(DistinctColours(picture) >= 16, qPrintable(QString::number(DistinctColours(picture))));
            if (!folder.isEmpty()) {
                const QString name =
                    sheet == SheetOf(*window, "CommentsSheet") ? "comments-tab.png" : "friends-tab.png";
                QVERIFY(picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(name)));
            }
        }
        QVERIFY(window->Users().LogOut());
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots as tests. The moc include is
// needed because the Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(NewsEndToEndTest)
#include "news_e2e_test.moc"
