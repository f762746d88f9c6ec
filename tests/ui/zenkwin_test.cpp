/*
 * Drives the main window TZenkWin through whole user stories in a temporary program folder that
 * WindowTestHome prepares once and Reset clears before each test. The window logs the last user in
 * while it is being built, so each test writes its profile with WriteProfile before NewWindow, and
 * any password prompt must already have a ModalDriver waiting for it. Modal dialogs are answered
 * by ModalDriver steps in the order they appear, message boxes are read back from Dialogs::Shown
 * and answered ahead with SetNextAnswer, and one test starts a PhpService so a real check can run.
 * Workers().Add and Remove put the window into and out of its busy state by hand.
 */
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "support/phpservice.h"
#include "support/uidialogs.h"
#include "support/uihome.h"
#include "support/uiwindow.h"
#include "ui/app/adduser.h"
#include "ui/app/closedlg.h"
#include "ui/app/splash.h"
#include "ui/app/userlogin.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/workerrun.h"
#include "ui/widgets/progressbar.h"
#include "ui/widgets/trayicon.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Answers the modal dialogs the window opens, one step per dialog, in order.
class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget*)>;

    // The 5 ms timer only fires while an event loop runs, which a dialog's exec provides, so steps
    // run from inside the window's own modal calls.
    explicit ModalDriver(std::deque<Step> steps)
        : Steps(std::move(steps)) {
        connect(&Timer, &QTimer::timeout, this, &ModalDriver::Poll);
        Timer.start(5);
    }

    int Handled = 0;
    // True once every step has been used.
    bool Done() const { return Steps.empty(); }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // Nothing to do without a modal, for a dialog already given its step while it stays up, or
        // when the steps have run out; extra dialogs are then left for the test to notice.
        if (!modal || modal->property("driven").toBool() || Steps.empty())
            return;
        modal->setProperty("driven", true);
        // The step leaves the queue before it runs because a step may block, in a nested dialog or
        // qWait, and the timer fires again inside it; popping first keeps the same step from being
        // handed to the next dialog.
        Step step = std::move(Steps.front());
        Steps.pop_front();
        ++Handled;
        step(modal);
    }

    std::deque<Step> Steps;
    QTimer Timer;
};

ModalDriver::Step TypePassword(const QString& password) {
    return [password](QWidget* modal) {
        auto* prompt = qobject_cast<TUserLoginWin*>(modal);
        // QVERIFY inside the lambda returns from the lambda only: a wrong dialog marks the test
        // failed, but the outer test keeps running.
        QVERIFY(prompt);
        Named<QLineEdit>(prompt, "Password")->setText(password);
        Named<QPushButton>(prompt, "Enter")->click();
    };
}

ModalDriver::Step Reject() {
    // Closes whatever modal is up as a cancel; also queued as a trap where no dialog is expected,
    // with Handled showing whether it was used.
    return [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); };
}

// Collects the addresses OpenLink hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // Called by QDesktopServices through the slot's name, so it must match the "Open" given to
    // setUrlHandler.
    void Open(const QUrl& url) { Urls << url; }
};

} // namespace

class ZenkWinTest : public QObject {
    Q_OBJECT

private:
    // Owns the temporary home; initTestCase must start it before any window is made.
    WindowTestHome Test;

    static std::unique_ptr<TZenkWin> NewWindow() { return NewTestWindow(); }
    static QString Folder() { return WindowTestHome::Folder(); }

private slots:
    void initTestCase() { QVERIFY(Test.Start()); }

    void init() { WindowTestHome::Reset(); }

    void actionsFollowTheUserAndIdleRules() {
        const char* const guarded[] = {"ANewPost",  "ASendPost", "ACheckMessages", "AOpenJournal",
                                       "ASettings", "KMCheck",   "KMSendAll",      "ACommentsClear"};
        auto window = NewWindow();
        // With nobody logged in the user's actions are off and only the program-wide ones in the
        // second list are on.
        QVERIFY(!window->LoggedIn());
        QCOMPARE(window->windowTitle(), QString("Quorvel v.1"));
        for (const char* name : guarded)
            QVERIFY2(!ActionOf(*window, name)->isEnabled(), name);
        for (const char* name : {"NExit", "NAddUser", "NHelp", "N5"})
            QVERIFY2(ActionOf(*window, name)->isEnabled(), name);

        QVERIFY(WriteProfile("anna"));
        // Logging in enables every guarded action at once.
        QVERIFY(window->Users().LogIn("anna"));
        for (const char* name : guarded)
            QVERIFY2(ActionOf(*window, name)->isEnabled(), name);

        // A worker runs: the idle actions wait, the user actions stay.
        window->Workers().Add();
        for (const char* name : {"ASettings", "ACheckMessages", "ASendPost"})
            QVERIFY2(!ActionOf(*window, name)->isEnabled(), name);
        QVERIFY(ActionOf(*window, "ANewPost")->isEnabled());
        // Logging out is refused while the worker count is above zero, so the user stays logged
        // in.
        QVERIFY(!window->Users().LogOut()); // refused while it runs
        QVERIFY(window->LoggedIn());
        // Back to zero workers, the idle actions return.
        window->Workers().Remove();
        QVERIFY(ActionOf(*window, "ASettings")->isEnabled());
    }

    void actionsHaveTheirCaptionsAndShortcuts() {
        auto window = NewWindow();
        struct Expected {
            const char* Name;
            const char* Caption;
            QKeySequence Shortcut;
        };
        // An empty QKeySequence means the action must have no shortcut at all; text and tool tip
        // both carry the caption.
        const Expected table[] = {
            {"ANewPost", "Новая запись", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
            {"ASendPost", "Перенести в дневник", {}},
            {"ACheckMessages", "Проверить новые сообщения", QKeySequence(Qt::Key_F5)},
            {"AOpenJournal", "Перейти к дневнику", {}},
            {"ASettings", "Настройки", {}},
            {"KMCheck", "Проверить почту", {}},
            {"NHelp", "Как работать с дневниками", QKeySequence(Qt::Key_F1)},
        };
        for (const Expected& row : table) {
            QAction* action = ActionOf(*window, row.Name);
            QCOMPARE(action->text(), Ru(row.Caption));
            QCOMPARE(action->toolTip(), Ru(row.Caption));
            QCOMPARE(action->shortcut(), row.Shortcut);
        }
        QCOMPARE(ActionOf(*window, "ACommentsClear")->toolTip(), Ru("Очистить список"));
        // The friends tab is the one shown first; the comments tab's caption has three "и".
        QCOMPARE(CurrentSheetName(*window), QString("FriendsSheet"));
        QCOMPARE(PagesOf(*window)->tabText(2), Ru("Комментариии"));
        const auto* posts = window->findChild<QAbstractItemView*>("PostListBox");
        QVERIFY(posts);
        // The post list starts empty after a fresh start.
        QCOMPARE(posts->model()->rowCount(), 0);
    }

    // The menus show the keys of their commands, as the tray menu does.
    void menusShowTheShortcuts_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("keys");
        // Keys are compared in PortableText form, hence "Ctrl+Ins" for Ctrl+Insert.
        QTest::newRow("Дневник: Новая запись...") << "NJournal" << Ru("Новая запись...") << "Ctrl+Ins";
        QTest::newRow("Дневник: F5") << "NJournal" << Ru("Проверить новые сообщения") << "F5";
        QTest::newRow("tray: Новая запись") << "TrayMenu" << Ru("Новая запись") << "Ctrl+Ins";
        QTest::newRow("Помощь: F1") << "NHelpMenu" << Ru("Как работать с дневниками") << "F1";
    }

    void menusShowTheShortcuts() {
        QFETCH(QString, menu);
        QFETCH(QString, caption);
        QFETCH(QString, keys);
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        QAction* item = nullptr;
        // The last item with the wanted caption wins; none leaves item null and fails the next
        // check.
        for (QAction* action : Named<QMenu>(window.get(), qPrintable(menu))->actions())
            if (action->text() == caption)
                item = action;
        QVERIFY2(item, qPrintable(caption));
        QCOMPARE(item->shortcut().toString(QKeySequence::PortableText), keys);

        // The key still runs the command once: the menu item's copy of it is no rival.
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        if (keys == "Ctrl+Ins") {
            QSignalSpy triggered(ActionOf(*window, "ANewPost"), &QAction::triggered);
            // The new-post command opens a modal editor; WhenModal rejects it so keyClick returns.
            WhenModal<QDialog>([](QDialog* editor) { editor->reject(); });
            QTest::keyClick(window.get(), Qt::Key_Insert, Qt::ControlModifier);
            QCOMPARE(triggered.count(), 1);
        }
        QVERIFY(window->Users().LogOut());
    }

    void damagedFilesEndTheStart_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("zenk.cfg") << "zenk.cfg";
        QTest::newRow("the last user's user.cfg") << "anna/user.cfg";
    }

    void damagedFilesEndTheStart() {
        QFETCH(QString, file);
        QVERIFY(WriteProfile("anna"));
        QFile damaged(Folder() + "/" + file);
        // Over 20 bytes, half of the file still leaves a truncated, non-empty file for the reader
        // to reject.
        QVERIFY(damaged.size() > 20);
        QVERIFY(damaged.resize(damaged.size() / 2));
        try {
            // Building the window must throw Exception with the file-read error text, for the
            // general settings and the last user's settings alike.
            NewWindow();
            QFAIL("the window was made");
        } catch (const Exception& e) {
            QCOMPARE(ToQt(e.what()), Ru("Ошибка чтения файла"));
        }
        QVERIFY(QApplication::topLevelWidgets().size() < 5); // no splash left over
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TSplashWin*>(widget) || !widget->isVisible());
    }

    void checkRunsWithTheTraySideAndSignalsNews() {
        PhpService service;
        service.Seed();
        // Points the service host at the service just started, which Seed has filled.
        SetServiceHost(service.HostPort());
        QVERIFY(WriteProfile("anna", WithPassword("anna")));
        auto window = NewWindow();
        QVERIFY(window->LoggedIn());
        window->Host().SetPauseMs(300); // long enough to see the checking animation
        // The tray must be shown for the check to leave its tips on it, since a hidden TTrayIcon
        // drops SetTip.
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");

        ActionOf(*window, "ACheckMessages")->trigger();
        QVERIFY(window->CheckRunning());
        QCOMPARE(window->RunningThreads(), 1);
        // While the check runs the idle actions are off and new post stays on, as with a worker
        // added by hand.
        QVERIFY(!ActionOf(*window, "ASettings")->isEnabled());
        QVERIFY(!ActionOf(*window, "ACheckMessages")->isEnabled());
        QVERIFY(!ActionOf(*window, "ASendPost")->isEnabled());
        QVERIFY(ActionOf(*window, "ANewPost")->isEnabled());
        window->Checks().StartCheck(ckKMail); // a second check is dropped
        QCOMPARE(window->RunningThreads(), 1);

        // Polled for up to 10 s: the tip switches to the comment-check text, and the animation by
        // then holds four frames.
        QTRY_COMPARE_WITH_TIMEOUT(window->Tray().Icon().Tip(), Ru("Проверка комментариев"), 10000);
        QCOMPARE(window->Tray().Icon().AnimationFrames()->size(), std::size_t(4));
        QVERIFY(ActivityBarShown(*window));

        // Up to 20 s for the whole check to end; afterwards the worker count is back to zero and
        // the activity bar is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!window->CheckRunning(), 20000);
        QCOMPARE(window->RunningThreads(), 0);
        QVERIFY(ActionOf(*window, "ASettings")->isEnabled());
        QVERIFY(!ActivityBarShown(*window));
        // The window is hidden and anna has unread letters: the tray blinks for mail.
        QVERIFY(window->Session().KMailBox->Inbox.UnreadCount() > 0);
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::Mail);
        QCOMPARE(window->Tray().Icon().Tip(), Ru("Новые сообщения Zimlo"));
        QVERIFY(BlinksWith(*window, IconMail));

        // Offline: nothing starts and nothing is said.
        window->Checks().OnlineProbe = [] { return false; };
        ActionOf(*window, "ACheckMessages")->trigger();
        QVERIFY(!window->CheckRunning());
        QVERIFY(Dialogs::Shown().empty());
        QVERIFY(window->Users().LogOut());
    }

    void visibleWindowGetsNoNewsSignal() {
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        window->Session().CommentList->Add(TComment{});
        window->show();
        // A visible window gets no news signal even with a comment waiting; the same call on the
        // hidden window returns true and sets the kind to comments.
        QVERIFY(!window->Checks().NotifyNews());
        window->hide();
        QVERIFY(window->Checks().NotifyNews());
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::Comments);
        QVERIFY(BlinksWith(*window, IconComments));
        // With FlashIcon off and the kind reset, NotifyNews signals nothing and leaves NewsKind at
        // None.
        window->Session().MyParams->FlashIcon = false;
        window->Tray().Icon().NewsKind = TNewsKind::None;
        QVERIFY(!window->Checks().NotifyNews());
        QCOMPARE(window->Tray().Icon().NewsKind, TNewsKind::None);
    }

    void loginWithoutPrompt_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("noLogin");
        // Two ways to skip the prompt: NoLogin set with a password, or an empty password with
        // NoLogin off.
        QTest::newRow("NoLogin on, password set") << "secret" << true;
        QTest::newRow("NoLogin off, empty password") << "" << false;
    }

    void loginWithoutPrompt() {
        QFETCH(QString, password);
        QFETCH(bool, noLogin);
        QVERIFY(WriteProfile("anna", TestProfile{password.toStdString(), noLogin}));
        // Reject is a trap here: Handled staying 0 shows no prompt appeared.
        ModalDriver driver({Reject()});
        auto window = NewWindow();
        QCOMPARE(driver.Handled, 0);
        QVERIFY(window->LoggedIn());
        QCOMPARE(window->windowTitle(), QString("anna"));
        // The first change-user item, anna's, is checked only while she is logged in.
        QVERIFY(UserItems(*window, "NChangeUser").at(0)->isChecked());
        QVERIFY(window->Users().LogOut());
        QCOMPARE(window->windowTitle(), QString("Quorvel v.1"));
        QVERIFY(!UserItems(*window, "NChangeUser").at(0)->isChecked());
    }

    // The last user open in quorvel-cli: the window starts with nobody logged in.
    void lastUserOpenElsewhereStartsWithNobody() {
        QVERIFY(WriteProfile("anna"));
        TGeneralParams general(ProgramFolder() + "/zenk.cfg");
        // A second session logs anna in outside the window first, so the window finds her busy at
        // start.
        TUserSession cli(general, nullptr);
        QCOMPARE(cli.LogIn("anna", nullptr), TLogInResult::LoggedIn);
        auto window = NewWindow();
        QVERIFY(!window->LoggedIn());
        // Exactly one message box, saying the profile is open in another copy.
        QCOMPARE(Dialogs::Shown().size(), size_t(1));
        QVERIFY(Dialogs::Shown().front().Text.contains(Ru("уже открыт в другой копии программы")));
        QVERIFY(cli.LogOut());
    }

    void loginWithPrompt() {
        QVERIFY(WriteProfile("anna", TestProfile{"pw", false})); // asks for "pw"
        ModalDriver driver({TypePassword("pw")});
        auto window = NewWindow();
        QCOMPARE(driver.Handled, 1);
        QVERIFY(window->LoggedIn());
        QVERIFY(Dialogs::Shown().empty());
    }

    void wrongPasswordsAndCancel_data() {
        QTest::addColumn<QStringList>("typed"); // "<cancel>" cancels the prompt
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("errors");
        QTest::addColumn<bool>("admitted");
        // Worked rows: "PW" is wrong since the check tells case apart; three wrong tries give
        // three prompts and three error boxes with no login; the right password at the third try
        // gives three prompts and two errors; a cancel ends prompting at once and adds no error.
        QTest::newRow("three wrong") << QStringList{"a", "b", "PW"} << 3 << 3 << false;
        QTest::newRow("right at the third") << QStringList{"a", "b", "pw"} << 3 << 2 << true;
        QTest::newRow("cancel") << QStringList{"<cancel>"} << 1 << 0 << false;
        QTest::newRow("wrong, then cancel") << QStringList{"x", "<cancel>"} << 2 << 1 << false;
    }

    void wrongPasswordsAndCancel() {
        QFETCH(QStringList, typed);
        QFETCH(int, prompts);
        QFETCH(int, errors);
        QFETCH(bool, admitted);
        QVERIFY(WriteProfile("anna", TestProfile{"pw", false})); // asks for "pw"
        std::deque<ModalDriver::Step> steps;
        for (const QString& text : typed)
            steps.push_back(text == "<cancel>" ? Reject() : TypePassword(text));
        steps.push_back(TypePassword("pw")); // a fourth prompt would be a fault
        ModalDriver driver(std::move(steps));
        auto window = NewWindow();
        QCOMPARE(driver.Handled, prompts);
        QCOMPARE(window->LoggedIn(), admitted);
        QCOMPARE(int(Dialogs::Shown().size()), errors);
        for (const auto& box : Dialogs::Shown()) {
            QCOMPARE(box.Text, Ru("Неверный пароль!"));
            QCOMPARE(box.Caption, Ru("Ошибка авторизации"));
            QCOMPARE(box.Icon, QMessageBox::Critical);
        }
        // The title shows the login only when admitted.
        QCOMPARE(window->windowTitle(), admitted ? QString("anna") : QString("Quorvel v.1"));
    }

    void changingToTheSameUserSavesAndLoadsWithBothSplashes() {
        QVERIFY(WriteProfile("anna", TestProfile{"pw", false})); // asks for "pw"
        ModalDriver first({TypePassword("pw")});
        auto window = NewWindow();
        QVERIFY(window->LoggedIn());
        window->Session().MyParams->KMHeader = "kept"; // only a save and a load carry it over

        // Record what shows up, in order: the prompt and each splash text.
        QStringList seen;
        QTimer watcher;
        // Samples every 2 ms what is on screen: "prompt" for the login dialog, or the text of a
        // visible splash, which wins when both are up.
        connect(&watcher, &QTimer::timeout, [&] {
            QString now;
            if (qobject_cast<TUserLoginWin*>(QApplication::activeModalWidget()))
                now = "prompt";
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* splash = qobject_cast<TSplashWin*>(widget); splash && splash->isVisible())
                    now = Named<QLabel>(splash, "Panel1")->text();
            // Only changes are kept, so a splash seen on many ticks counts once.
            if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now))
                seen << now;
        });
        watcher.start(2);
        // Slows each splash so the 2 ms watcher can see it; set back to 0 once the change is done.
        TWindowSession::SplashPauseMs = 100;
        ModalDriver second({[](QWidget* modal) {
            QTest::qWait(20); // let the watcher see the prompt
            TypePassword("pw")(modal);
        }});
        // The whole change runs inside trigger: save splash, prompt, load splash.
        UserItems(*window, "NChangeUser").at(0)->trigger();
        TWindowSession::SplashPauseMs = 0;
        watcher.stop();

        QVERIFY(window->LoggedIn());
        QCOMPARE(window->Session().MyParams->KMHeader, std::string("kept"));
        // KMHeader surviving together with this order shows the settings were saved, then read
        // back after the new login.
        QCOMPARE(seen, (QStringList{Ru("Сохранение параметров для anna ..."), "prompt",
                                    Ru("Загрузка параметров для anna ...")}));
        QVERIFY(UserItems(*window, "NChangeUser").at(0)->isChecked());
    }

    void addingALoginThatDiffersOnlyInCase() {
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        ModalDriver driver({[](QWidget* modal) {
            auto* dialog = qobject_cast<TAddUserWin*>(modal);
            QVERIFY(dialog);
            // "Anna" differs from "anna" only in case and is taken as a new user with its own
            // folder, logged in at once and made the last user.
            Named<QLineEdit>(dialog, "Login")->setText("Anna");
            Named<QPushButton>(dialog, "Ok")->click();
        }});
        window->Users().NAddUserClick();
        QCOMPARE(driver.Handled, 1);
        QCOMPARE(TGeneralParams().Users, (std::vector<std::string>{"anna", "Anna"}));
        QVERIFY(QDir(Folder() + "/Anna").exists());
        QVERIFY(QDir(Folder() + "/anna").exists());
        QVERIFY(window->LoggedIn());
        QCOMPARE(window->windowTitle(), QString("Anna"));
        QCOMPARE(TGeneralParams().LastUser, std::string("Anna"));
        const auto items = UserItems(*window, "NChangeUser");
        QCOMPARE(items.size(), 2);
        QVERIFY(!items[0]->isChecked());
        // The new user is second in the change-user menu and the one checked.
        QVERIFY(items[1]->isChecked());
        QCOMPARE(UserItems(*window, "NDeleteUser").size(), 2);

        // The exact login again is refused with its message.
        ModalDriver again({[](QWidget* modal) {
            auto* dialog = qobject_cast<TAddUserWin*>(modal);
            Named<QLineEdit>(dialog, "Login")->setText("anna");
            Named<QPushButton>(dialog, "Ok")->click();
        }});
        window->Users().NAddUserClick();
        // The exact same login is refused with one message box; the list stays at two and Anna
        // stays logged in.
        QCOMPARE(ShownTexts(), QStringList{Ru("Пользователь anna уже существует!")});
        QCOMPARE(TGeneralParams().Users.size(), std::size_t(2));
        QCOMPARE(window->windowTitle(), QString("Anna"));
    }

    void deletingTheLoggedInUser() {
        QVERIFY(WriteProfile("anna", WithPassword("pw")));
        auto window = NewWindow();
        QVERIFY(window->LoggedIn());
        ModalDriver driver({TypePassword("pw")});
        // Deleting the logged-in user asks for her password once, logs her out, removes her from
        // the user list and as last user, and deletes her folder.
        window->Users().DeleteUser("anna");
        QCOMPARE(driver.Handled, 1);
        QVERIFY(!window->LoggedIn());
        QCOMPARE(window->windowTitle(), QString("Quorvel v.1"));
        QVERIFY(TGeneralParams().Users.empty());
        QVERIFY(TGeneralParams().LastUser.empty());
        QVERIFY(!QDir(Folder() + "/anna").exists());
        QCOMPARE(ShownTexts(), QStringList{Ru("Пользователь anna удален")});
        QCOMPARE(Dialogs::Shown()[0].Caption, Ru("Удаление пользователя"));
        QVERIFY(UserItems(*window, "NChangeUser").isEmpty());

        // At the next start nobody is logged in.
        window.reset();
        window = NewWindow();
        QVERIFY(!window->LoggedIn());
    }

    void deletingWithAWrongPasswordKeepsTheUser() {
        QVERIFY(WriteProfile("anna", TestProfile{"pw", true, false})); // not the last user
        auto window = NewWindow();
        // So the delete runs on a user nobody is logged in as.
        QVERIFY(!window->LoggedIn());
        ModalDriver driver({TypePassword("nope"), TypePassword("pw")});
        window->Users().DeleteUser("anna");
        // The right password queued second is never asked for: one wrong try ends the delete and
        // the profile stays.
        QCOMPARE(driver.Handled, 1); // one try only
        QCOMPARE(ShownTexts(), QStringList{Ru("Неверный пароль! Удаление невозможно")});
        QCOMPARE(TGeneralParams().Users.size(), std::size_t(1));
        QVERIFY(QFile::exists(Folder() + "/anna/user.cfg"));
    }

    void closeDialogResults_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("closed");
        // An empty button name means closing the dialog with its close box.
        QTest::newRow("Закрыть") << "ButtonOk" << false << true;
        QTest::newRow("Отмена") << "ButtonCancel" << false << false;
        QTest::newRow("Отмена, no more warnings") << "ButtonCancel" << true << false;
        QTest::newRow("Свернуть") << "Minimize" << false << false;
        QTest::newRow("close box") << "" << false << false;
    }

    void closeDialogResults() {
        QFETCH(QString, button);
        QFETCH(bool, tick);
        QFETCH(bool, closed);
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        window->show();
        QSignalSpy closedSpy(window.get(), &TZenkWin::Closed);
        ModalDriver driver({[button, tick](QWidget* modal) {
            auto* dialog = qobject_cast<TCloseDlg*>(modal);
            QVERIFY(dialog);
            // Ticking the box asks for no more warnings next time.
            dialog->ShowTips->setChecked(tick);
            if (button.isEmpty())
                dialog->close();
            else
                dialog->findChild<QPushButton*>(button)->click();
        }});
        // close() runs the dialog modally; only the close button ends the session and emits
        // Closed.
        window->close();
        QCOMPARE(driver.Handled, 1);
        QCOMPARE(closedSpy.count(), closed ? 1 : 0);
        QCOMPARE(window->LoggedIn(), !closed);
        if (closed) {
            QVERIFY(!window->isVisible());
            return;
        }
        QVERIFY(window->isVisible());
        // The stored ShowTips setting is the opposite of the box: ticking turns the warnings off.
        QCOMPARE(window->Session().MyParams->ShowTips, !tick);
        if (tick) {
            // No dialog the next time: closing logs out at once.
            ModalDriver none({Reject()});
            window->close();
            QCOMPARE(none.Handled, 0);
            QCOMPARE(closedSpy.count(), 1);
            QVERIFY(!window->LoggedIn());
        }
    }

    void exitAndSessionEndAskNothing() {
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        window->show();
        QSignalSpy closedSpy(window.get(), &TZenkWin::Closed);
        ModalDriver driver({Reject()});
        // EndSession closes without any dialog, logs out and saves the window placement with the
        // last user.
        window->Closing().EndSession();
        QCOMPARE(driver.Handled, 0);
        QCOMPARE(closedSpy.count(), 1);
        QVERIFY(!window->LoggedIn());
        // zenk.cfg holds the placement and the last user.
        TGeneralParams saved;
        QCOMPARE(saved.LastUser, std::string("anna"));
        QCOMPARE(saved.Width, window->width());
        QCOMPARE(saved.Height, window->height());
    }

    void closingWaitsForWorkersThenGivesUp() {
        QVERIFY(WriteProfile("anna", TestProfile{"", true, true, false})); // no close dialog
        auto window = NewWindow();
        // One worker held by hand: the first exit shows a warning and keeps the user logged in.
        window->Workers().Add();
        window->Closing().NExitClick();
        QVERIFY(window->LoggedIn());
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(Dialogs::Shown()[0].Caption, Ru("Ошибка закрытия программы"));
        QVERIFY(Dialogs::Shown()[0].Text.startsWith(Ru("Не удается закрыть программу.")));
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Warning);

        // The worker ends during the retries: closing goes on.
        Dialogs::ClearShown();
        // With 20 ms between retries, the worker removed at 60 ms goes within the retries, so
        // closing goes on with no box shown.
        window->Closing().RetryDelayMs = 20;
        QTimer::singleShot(60, window.get(), [&] { window->Workers().Remove(); });
        QSignalSpy closedSpy(window.get(), &TZenkWin::Closed);
        window->close();
        QCOMPARE(closedSpy.count(), 1);
        QVERIFY(Dialogs::Shown().empty());
    }

    void failedLogoutSaveKeepsTheUser() {
        QVERIFY(WriteProfile("anna", TestProfile{"", true, true, false})); // no close dialog
        auto window = NewWindow();
        window->Session().KMailBox->Inbox.Add(TLetter{});
        // A folder in the way of kmail.bin: the save cannot rename over it.
        QVERIFY(QDir().mkpath(Folder() + "/anna/kmail.bin/blocker"));

        // The failed save throws out of LogOut and leaves the user, title, letter and enabled
        // actions as they were.
        QVERIFY_THROWS_EXCEPTION(Exception, window->Users().LogOut());
        QVERIFY(window->LoggedIn());
        QCOMPARE(window->windowTitle(), QString("anna"));
        QCOMPARE(window->Session().KMailBox->Inbox.Count(), 1);
        QVERIFY(ActionOf(*window, "ASettings")->isEnabled());

        // Closing shows the error and asks; "No" keeps everything.
        QSignalSpy closedSpy(window.get(), &TZenkWin::Closed);
        Dialogs::ClearShown();
        // Answers are used in order: Ok for the write-error box, then No for the question that
        // follows.
        Dialogs::SetNextAnswer(QMessageBox::Ok);
        Dialogs::SetNextAnswer(QMessageBox::No);
        window->Closing().NExitClick();
        QCOMPARE(closedSpy.count(), 0);
        QCOMPARE(Dialogs::Shown().size(), std::size_t(2));
        QVERIFY(Dialogs::Shown()[0].Text.startsWith(Ru("Ошибка записи файла")));
        QVERIFY(window->LoggedIn());

        // "Yes" quits without saving; zenk.cfg is still written.
        Dialogs::SetNextAnswer(QMessageBox::Ok);
        Dialogs::SetNextAnswer(QMessageBox::Yes);
        window->Closing().NExitClick();
        QCOMPARE(closedSpy.count(), 1);
        QVERIFY(!window->LoggedIn());
        QVERIFY(QFile::exists(Folder() + "/zenk.cfg"));
    }

    void trayClicksByNewsKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("nothing special") << 0 << "RecordsSheet";
        QTest::newRow("comments") << 1 << "CommentsSheet";
        QTest::newRow("mail") << 2 << "KMailSheet";
        QTest::newRow("friends") << 3 << "FriendsSheet";
        // 7 names no kind and falls back to the records tab, as 0 does.
        QTest::newRow("unknown") << 7 << "RecordsSheet";
    }

    void trayClicksByNewsKind() {
        QFETCH(int, kind);
        QFETCH(QString, sheet);
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        // Starting on the records tab makes any switch visible.
        PagesOf(*window)->setCurrentWidget(SheetOf(*window, "RecordsSheet"));
        window->Tray().Icon().ShowIcon(QIcon(), "Quorvel v.1");
        window->Tray().Icon().NewsKind = static_cast<TNewsKind>(kind);
        window->Tray().Icon().NewAnimation();
        // A one-frame endless animation, so the test can see the restore drop it.
        window->Tray().Icon().AddFrameFromResource(1053, 600);
        window->Tray().Icon().StartAnimation(-1);

        // Posted through the window's host, so it arrives later; QTRY_VERIFY spins the event loop
        // until the window shows.
        window->Host().Post(MSG_TRAY_NOTIFY, TWindowTray::WM_LBUTTONUP);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(PagesOf(*window)->currentWidget()->objectName(), sheet);
        // Restoring hides the tray icon and clears its animation.
        QVERIFY(!window->Tray().Icon().IsShown());
        QVERIFY(!window->Tray().Icon().HasAnimation());

        // NewsKind stays: the next restore opens the same tab again.
        window->hide();
        PagesOf(*window)->setCurrentWidget(SheetOf(*window, "RecordsSheet"));
        // TrayNotify called directly acts at once, with no event loop needed.
        window->Tray().TrayNotify(TWindowTray::WM_LBUTTONUP);
        QCOMPARE(PagesOf(*window)->currentWidget()->objectName(), sheet);
        QCOMPARE(int(window->Tray().Icon().NewsKind), kind);
    }

    void minimizeGoesToTheTrayOnlyWhereThereIsOne() {
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        window->show();
        QVERIFY(window->Session().MyParams->MinimizeToTray);
        // Minimizing hides the window only where a system tray exists, so the result follows
        // IsAvailable on any desktop.
        const bool hidden = window->Tray().AppMinimize();
        QCOMPARE(hidden, window->Tray().Icon().IsAvailable());
        QCOMPARE(window->isVisible(), !hidden);
        QVERIFY(window->Users().LogOut());
        QVERIFY(!window->Tray().AppMinimize()); // nobody logged in: never to the tray
    }

    void placementAndCheckTimer() {
        {
            TGeneralParams general;
            general.Left = 0;
            general.Top = 0;
            general.Height = 0;
            general.Width = 0;
            general.Save();
        }
        auto window = NewWindow();
        // Zero width and height fall back to the default 598 × 476.
        QCOMPARE(window->size(), QSize(598, 476));
        window.reset();
        {
            TGeneralParams general;
            general.Height = 300;
            general.Width = 400;
            general.Save();
        }
        window = NewWindow();
        // Saved sizes are used as given.
        QCOMPARE(window->size(), QSize(400, 300));
        window.reset();

        QVERIFY(WriteProfile("anna", TestProfile{"", true, false})); // not the last user
        {
            TMyParams params("anna");
            params.CheckMessages = true;
            params.CheckInterval = 10;
            params.KMReadInterval = 5;
            params.Save();
        }
        window = NewWindow();
        window->Checks().OnlineProbe = [] { return false; }; // the tick at login may not reach a service
        QVERIFY(window->Users().LogIn("anna"));
        QVERIFY(Named<QTimer>(window.get(), "CheckTimer")->isActive());
        // CheckInterval counts minutes, 10 × 60000 = 600000 ms; KMReadInterval counts seconds, 5 ×
        // 1000 = 5000 ms.
        QCOMPARE(Named<QTimer>(window.get(), "CheckTimer")->interval(), 10 * 60000);
        QCOMPARE(Named<QTimer>(window.get(), "KMReadTimer")->interval(), 5000);
        QVERIFY(window->Users().LogOut());
        // Logging out stops the check timer.
        QVERIFY(!Named<QTimer>(window.get(), "CheckTimer")->isActive());

        // A read interval beyond what the timer's milliseconds hold waits the longest, not a
        // wrapped negative time.
        {
            TMyParams params("anna");
            params.KMReadInterval = 3000000;
            params.Save();
        }
        QVERIFY(window->Users().LogIn("anna"));
        // Worked numbers: 3000000 s × 1000 is 3000000000 ms, above int max 2147483647; the
        // interval is capped at 2147483647 / 1000 × 1000 = 2147483000 ms, a whole number of
        // seconds.
        QCOMPARE(Named<QTimer>(window.get(), "KMReadTimer")->interval(), std::numeric_limits<int>::max() / 1000 * 1000);
        QVERIFY(window->Users().LogOut());
    }

    void webPagesOpenOnTheServiceHost() {
        SetServiceHost("journal.example:8080");
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        UrlCatcher catcher;
        // http addresses go to the catcher's Open slot instead of a browser.
        QDesktopServices::setUrlHandler("http", &catcher, "Open");
        ActionOf(*window, "AOpenJournal")->trigger();
        ActionOf(*window, "NHelp")->trigger();
        window->show();
        QTest::mouseClick(Named<QLabel>(window.get(), "Label4"), Qt::LeftButton);
        // Removed before the checks, so a failed compare cannot leave the handler set for later
        // tests.
        QDesktopServices::unsetUrlHandler("http");
        // Three addresses in order: the journal with the login, the help pages, and the bare host
        // from the label click.
        QCOMPARE(catcher.Urls.size(), 3);
        QCOMPARE(catcher.Urls[0].toString(), QString("http://journal.example:8080/journal.php?login=anna"));
        QCOMPARE(catcher.Urls[1].toString(), QString("http://journal.example:8080/tulvari/"));
        QCOMPARE(catcher.Urls[2].toString(), QString("http://journal.example:8080"));
    }
};

// QTEST_MAIN makes a QApplication, which the widget tests need.
QTEST_MAIN(ZenkWinTest)
#include "zenkwin_test.moc"
