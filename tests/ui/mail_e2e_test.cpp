// Mail from end to end in the real window against the reference service: one
// user writes, the other checks, replies, and the first sees the quoted reply.

#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/phpservice.h"
#include "support/uidialogs.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "support/uiimage.h"
#include "support/uimailcontext.h"
#include "support/uiwindow.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/mail/kmailletter.h"
#include "ui/mail/kmailwin.h"
#include "ui/mail/kmshowletter.h"
#include "ui/mail/letterdelegate.h"
#include "ui/mail/lettermodel.h"
#include "ui/mail/mailboxdelegate.h"
#include "ui/mail/mailboxmodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

namespace {

// With QUORVEL_MAIL_SHOTS set, the pictures for the documentation go there.
void Shoot(QWidget* widget, const char* name) {
    // Runs only when QUORVEL_MAIL_SHOTS names a folder; otherwise it returns at once, so ordinary
    // runs grab and write nothing.
    const QByteArray folder = qgetenv("QUORVEL_MAIL_SHOTS");
    if (folder.isEmpty())
        return;
    // Pending paint events are handled first so the grab shows the widget's latest state.
    QApplication::processEvents();
    // Grabs the whole top-level window, so passing the letter editor captures the editor's window
    // rather than one control inside it.
    const QImage image = widget->window()->grab().toImage();
    // Fewer than 16 distinct colours counts as a blank picture; a failed check here ends this
    // helper and the test records the failure under the shot's name.
    QVERIFY2(DistinctColours(image) >= 16, name); // not blank
    QVERIFY(image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name))));
}

// Linear scan comparing the stored title bytes exactly; the first match wins and nullptr means
// none, so callers must pass titles in the store's encoding, which is why the call sites wrap them
// in Cp(...).
const TLetter* FindByTitle(const TLetterList& folder, const std::string& title) {
    for (int i = 0; i < folder.Count(); ++i)
        if (folder[i]->Title == title)
            return folder[i];
    return nullptr;
}

} // namespace

// One service, one window and one home serve both test slots, which run in declaration order: the
// second slot writes as anna only because the first ends by switching back to her, and its
// saved-store check opens anna's file.
class MailEndToEndTest : public QObject {
    Q_OBJECT

private:
    WindowTestHome Test;
    std::unique_ptr<PhpService> Service;
    std::unique_ptr<TZenkWin> Window;

    // Looked up by object name on each call, so it follows whatever mail sheet the window holds at
    // that moment.
    TKMailWin* View() { return Named<TKMailWin>(Window.get(), "KMailSheet"); }
    // Follows the current session, so after SwitchTo this is the other user's mailbox, not the one
    // seen before.
    TKMailBox& Box() { return *Window->Session().KMailBox; }

    void SwitchTo(const std::string& login) {
        Window->Users().ChangeCurrentUser(login);
        QVERIFY(Window->LoggedIn());
        QCOMPARE(Window->Session().Login(), login);
    }

    // The handler is registered before the action fires because the editor it fills is opened by
    // that very trigger; [=] copies the texts and the shot name into it, and clicking send is what
    // ends the editor.
    void Write(const QString& to, const QString& title, const QString& text, const char* shot = nullptr) {
        WhenModal<TKMailLetterWin>([=](TKMailLetterWin* editor) {
            Child<QComboBox>(*editor, "UserTo")->setEditText(to);
            Child<QComboBox>(*editor, "Title")->setEditText(title);
            Child<QPlainTextEdit>(*editor, "Message")->setFocus();
            editor->MessageEnter();
            Child<QPlainTextEdit>(*editor, "Message")->insertPlainText(text);
            if (shot)
                Shoot(editor, shot);
            Child<QToolButton>(*editor, "SendButton")->click();
        });
        ActionOf(*Window, "KMLetterNew")->trigger();
    }

    void WaitForSending() {
        QApplication::processEvents(); // the letter's MSG_SEND_LETTERS starts the run
        // Busy must be seen true first; otherwise the timed wait below could pass before the send
        // run had even started. The 30 s limit covers a real round trip to the service.
        QVERIFY(View()->Busy());
        QTRY_VERIFY_WITH_TIMEOUT(!View()->Busy(), 30000);
        // No worker thread may outlive the run.
        QCOMPARE(Window->RunningThreads(), 0);
    }

    void CheckMail() {
        QVERIFY(ActionOf(*Window, "KMCheck")->isEnabled());
        ActionOf(*Window, "KMCheck")->trigger();
        // Same guard as in WaitForSending: the check must be seen running, or the wait for its end
        // proves nothing.
        QVERIFY(Window->CheckRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!Window->CheckRunning(), 30000);
    }

    // Returns the first model row whose letter has exactly this title, or -1; rows with no letter
    // are skipped.
    int RowOf(const std::string& title) {
        for (int row = 0; row < Child<TLetterListModel>(*View(), "LetterModel")->rowCount(); ++row)
            if (const TLetter* letter = Child<TLetterListModel>(*View(), "LetterModel")->Letter(row);
                letter && letter->Title == title)
                return row;
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(Test.Start());

        Service = std::make_unique<PhpService>();
        Service->Seed();
        // The host is set before the window exists so its sessions talk to this freshly seeded
        // service.
        SetServiceHost(Service->HostPort());
        // The demo users' passwords are their logins; anna is logged in at start.
        QVERIFY(WriteProfile("anna", WithPassword("anna")));
        // boris gets a profile too, but with LastUser false, so anna's profile is the one the
        // window logs into at start.
        TestProfile boris = WithPassword("boris");
        boris.LastUser = false;
        QVERIFY(WriteProfile("boris", boris));

        Window = NewTestWindow();
        // A fixed size keeps the documentation shots the same size from run to run.
        Window->resize(760, 560);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        QVERIFY(Window->LoggedIn());
        // The mail sheet is shown once here and every test works on it from then on.
        ShowSheet(*Window, "KMailSheet");
    }

    void cleanupTestCase() {
        // Skipped when initTestCase failed before a window existed; all threads must reach zero
        // before the user is logged out.
        if (Window) {
            QTRY_VERIFY_WITH_TIMEOUT(Window->RunningThreads() == 0, 30000);
            QVERIFY(Window->Users().LogOut());
            Window.reset();
        }
        Service.reset();
    }

    void letterReplyAndQuotedReplyTravelBetweenTwoUsers() {
        // Kept as Cp bytes because letters hold their titles that way and FindByTitle compares
        // bytes.
        const std::string title = Cp("Привет, Борис");
        Write("boris", ToQt(title), Ru("Как дела?\nЖду ответа."), "letter-editor.png");
        WaitForSending();
        QVERIFY(Dialogs::Shown().empty());
        // After a good send the Outbox is empty and the copy in Sent is marked read.
        QCOMPARE(Box().Outbox.Count(), 0);
        const TLetter* sent = FindByTitle(Box().Sent, title);
        QVERIFY(sent);
        QCOMPARE(sent->Read, std::uint8_t(1));
        // The service's admin list shows the letter waiting for boris.
        QVERIFY(QString::fromStdString(Service->Admin({"list-letters", "boris"})).contains(Ru("Привет, Борис")));

        // boris checks: the letter arrives and the service lets it go.
        SwitchTo("boris");
        CheckMail();
        const TLetter* arrived = FindByTitle(Box().Inbox, title);
        QVERIFY(arrived);
        QCOMPARE(arrived->From, std::string("anna"));
        // Written with \n, the text arrives with \r\n line breaks.
        QVERIFY(arrived->Text.find(Cp("Как дела?\r\nЖду ответа.")) != std::string::npos);
        // Once boris has fetched it, the service no longer lists it.
        QVERIFY(!QString::fromStdString(Service->Admin({"list-letters", "boris"})).contains(Ru("Привет, Борис")));
        const int unread = Box().Inbox.UnreadCount();
        // The mail tab's caption carries the Inbox unread count, e.g. "Zimlo - 1".
        QCOMPARE(PagesOf(*Window)->tabText(PagesOf(*Window)->indexOf(SheetOf(*Window, "KMailSheet"))),
                 QStringLiteral("Zimlo - %1").arg(unread));

        // boris replies from the Inbox.
        ShowMailFolder(*View(), 0);
        const int row = RowOf(title);
        QVERIFY(row >= 0);
        Child<QTableView>(*View(), "KMailLetters")
            ->setCurrentIndex(Child<TLetterListModel>(*View(), "LetterModel")->index(row, 0));
        // Selecting the row fills the title field with that letter's title.
        QCOMPARE(Child<QLineEdit>(*View(), "KMTitle")->text(), ToQt(title));
        QVERIFY(ActionOf(*Window, "KMLetterAnswerAction")->isEnabled());
        WhenModal<TKMailLetterWin>([](TKMailLetterWin* editor) {
            // The answer editor comes prefilled: the recipient is the original sender and each
            // original line is quoted with ">> ".
            QCOMPARE(editor->ToText(), std::string("anna"));
            QVERIFY(
                Child<QPlainTextEdit>(*editor, "Message")->toPlainText().contains(Ru(">> Как дела?\n>> Жду ответа.")));
            Child<QPlainTextEdit>(*editor, "Message")->setFocus();
            editor->MessageEnter();
            // The reply text goes at the very start, above the quote.
            Child<QPlainTextEdit>(*editor, "Message")->moveCursor(QTextCursor::Start);
            Child<QPlainTextEdit>(*editor, "Message")->insertPlainText(Ru("Отлично!\n"));
            Child<QToolButton>(*editor, "SendButton")->click();
        });
        ActionOf(*Window, "KMLetterAnswerAction")->trigger();
        WaitForSending();
        QVERIFY(Dialogs::Shown().empty());
        // The reply's title is the original with "Re: " in front.
        QVERIFY(FindByTitle(Box().Sent, Cp("Re: ") + title));

        // anna sees the reply with its quote.
        SwitchTo("anna");
        CheckMail();
        const TLetter* reply = FindByTitle(Box().Inbox, Cp("Re: ") + title);
        QVERIFY(reply);
        QCOMPARE(reply->From, std::string("boris"));
        // The quote survives the trip with its \r\n breaks intact.
        QVERIFY(reply->Text.find(Cp(">> Как дела?\r\n>> Жду ответа.\r\n")) != std::string::npos);
        QVERIFY(reply->Text.find(Cp("Отлично!")) != std::string::npos);

        ShowMailFolder(*View(), 0);
        const int replyRow = RowOf(Cp("Re: ") + title);
        QVERIFY(replyRow >= 0);
        Child<QTableView>(*View(), "KMailLetters")
            ->setCurrentIndex(Child<TLetterListModel>(*View(), "LetterModel")->index(replyRow, 0));
        QVERIFY(Child<QPlainTextEdit>(*View(), "KMailLetter")->toPlainText().contains(Ru(">> Как дела?")));
        Shoot(Window.get(), "mail-tab.png");

        // Set only inside the handler, so it proves the viewer really opened.
        bool viewed = false;
        WhenModal<TKMShowLetterWin>([&viewed](TKMShowLetterWin* viewer) {
            viewed = true;
            QCOMPARE(Child<QLineEdit>(*viewer, "UserFrom")->text(), QString("boris"));
            QVERIFY(Child<QPlainTextEdit>(*viewer, "Message")->toPlainText().contains(Ru(">> Жду ответа.")));
            Shoot(viewer, "letter-viewer.png");
            viewer->close();
        });
        QVERIFY(ActionOf(*Window, "KMLetterOpen")->isEnabled());
        ActionOf(*Window, "KMLetterOpen")->trigger();
        QVERIFY(viewed);
        // Closing the viewer without a choice leaves the letter in the Inbox.
        QVERIFY(FindByTitle(Box().Inbox, Cp("Re: ") + title)); // closed without a choice: still there
    }

    void refusedLetterShowsOneErrorAndStaysInOutbox() {
        Dialogs::ClearShown();
        // No such user exists at the service, so the send is refused.
        Write("nobody_here", "Lost", "Anyone?");
        WaitForSending();
        // Exactly one error dialog for the refused letter, its text naming the recipient.
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(Dialogs::Shown()[0].Caption, Ru("Ошибка"));
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Critical);
        QVERIFY2(Dialogs::Shown()[0].Text.startsWith(Ru("Ошибка: ")), qPrintable(Dialogs::Shown()[0].Text));
        QVERIFY(Dialogs::Shown()[0].Text.contains("nobody_here"));
        // The letter stays in the Outbox, no longer flagged as sending, and the mailbox is not
        // left busy.
        QCOMPARE(Box().Outbox.Count(), 1);
        QCOMPARE(Box().Outbox[0]->Title, std::string("Lost"));
        QVERIFY(!Box().Outbox[0]->Sending);
        QVERIFY(!Box().Busy);
        QVERIFY(!FindByTitle(Box().Sent, "Lost"));
        // The store was saved at the end of the run, with the letter still waiting.
        TKMailBox saved("anna", Box().FileName);
        saved.Load();
        QCOMPARE(saved.Outbox.Count(), 1);
    }
};

QTEST_MAIN(MailEndToEndTest)
#include "mail_e2e_test.moc"
