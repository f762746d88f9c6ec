/*
 * Tests the letter editor window against a mail box and user settings that live in a temporary
 * home directory, rebuilt before every test. The tests cover the greeting and signature templates,
 * the recent-recipient and recent-title lists, the warnings for empty fields and for characters
 * outside Windows-1251, and the question asked when a typed letter is closed. Dialogs are set to
 * answer on their own and record what they show, so each test reads the shown messages back
 * instead of blocking. Editor() always builds the window over the current Box and Params, so any
 * changes to those must come before it is called.
 */
#include "core/mail/kmail.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/mail/contactlist.h"
#include "ui/mail/kmailletter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace {

// Copies the text of every entry, top to bottom, so a whole list can be checked with one QCOMPARE.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Types into the text as a user does: the text gains the focus first.
void Type(TKMailLetterWin& editor, const QString& text) {
    // MessageEnter runs first because the first entry is what puts the templates in. Moving to the
    // end afterwards makes the typed text land after whatever MessageEnter inserted, wherever it
    // left the cursor.
    editor.MessageEnter();
    Child<QPlainTextEdit>(editor, "Message")->moveCursor(QTextCursor::End);
    QTest::keyClicks(Child<QPlainTextEdit>(editor, "Message"), text);
}

} // namespace

// Each test slot runs after init(), so every test starts with an empty box and fresh settings in
// the same temporary home.
class KMailLetterTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run; both the box file and the settings file sit in it.
    QTemporaryDir Home;
    // Remade in init(), so the recent lists and contacts of one test never reach the next.
    std::unique_ptr<TKMailBox> Box;
    std::unique_ptr<TMyParams> Params;

    // A null letter opens a new letter. editMode true opens an existing outgoing letter as it
    // stands, with no templates added.
    std::unique_ptr<TKMailLetterWin> Editor(const TLetter* letter = nullptr, bool editMode = false) {
        return std::make_unique<TKMailLetterWin>(*Box, *Params, editMode, letter);
    }

private slots:
    // Auto-answer makes every dialog return at once instead of waiting for a user. SetNextAnswer
    // picks the answer where a test needs a particular one.
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        Dialogs::SetAutoAnswer(true);
    }

    void init() {
        Box = std::make_unique<TKMailBox>("anna", QDir(Home.path()).filePath("kmail.bin").toStdString());
        Params = std::make_unique<TMyParams>("anna", QDir(Home.path()).filePath("user.cfg").toStdString());
        // The signature ends in this login, as the expected texts show.
        Params->Login = "anna";
        // Dialogs::Shown() counts start from zero in each test.
        Dialogs::ClearShown();
    }

    // The templates go in when the text is first entered, with the recipient typed by then. Later
    // recipient changes do not redo them.
    void newLetterGetsTheDefaultTemplatesWithTheTypedRecipient() {
        auto editor = Editor();
        QCOMPARE(editor->windowTitle(), Ru("Редактирование письма"));
        // At creation the recipient is still empty.
        QCOMPARE(editor->MessageText(), Cp("Здравствуйте, !\r\n\r\n\r\n\r\n--\r\nC уважением, anna"));
        // Filling in the templates does not count as typing. The close question depends on this,
        // since an untyped letter closes without asking.
        QVERIFY(!Child<QPlainTextEdit>(*editor, "Message")->document()->isModified());

        Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
        editor->MessageEnter();
        QVERIFY(editor->TemplatesDone);
        QCOMPARE(editor->MessageText(), Cp("Здравствуйте, boris!\r\n\r\n\r\n\r\n--\r\nC уважением, anna"));
        // The editor holds "\n" line ends while MessageText gives "\r\n". The cursor lands just
        // after the greeting line and one empty line, so the position is the greeting's length
        // plus 2.
        QCOMPARE(Child<QPlainTextEdit>(*editor, "Message")->textCursor().position(),
                 Ru("Здравствуйте, boris!\n\n").size());
        QVERIFY(!Child<QPlainTextEdit>(*editor, "Message")->document()->isModified());

        // Later changes of the recipient leave the text alone.
        Child<QComboBox>(*editor, "UserTo")->setEditText("vera");
        editor->MessageEnter();
        QVERIFY(editor->MessageText().find("boris") != std::string::npos);
    }

    // Each row gives a header, a footer and the full text expected. The text is laid out as
    // header, "\r\n\r\n", body, "\r\n\r\n", footer. Only the first placeholder of each kind is
    // filled, and empty templates still leave both separators in place.
    void templatesReplaceOnlyTheFirstPlaceholder_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two <userto>") << "<userto> и <userto>"
                                      << "<userfrom>/<userfrom>"
                                      << "boris и <userto>\r\n\r\nbody\r\n\r\nanna/<userfrom>";
        QTest::newRow("no placeholder") << "Hi"
                                        << "Bye"
                                        << "Hi\r\n\r\nbody\r\n\r\nBye";
        QTest::newRow("empty") << ""
                               << ""
                               << "\r\n\r\nbody\r\n\r\n";
    }

    void templatesReplaceOnlyTheFirstPlaceholder() {
        QFETCH(QString, header);
        QFETCH(QString, footer);
        QFETCH(QString, expected);
        // Set before Editor() is called, since the window takes the templates when it is built.
        Params->KMHeader = FromQt(header);
        Params->KMFooter = FromQt(footer);
        TLetter letter;
        letter.To = "boris";
        letter.Text = "body";
        // A given letter with editMode false is still wrapped in the templates, with its To field
        // as the recipient.
        auto editor = Editor(&letter);
        QCOMPARE(ToQt(editor->MessageText()), expected);
    }

    // In edit mode the window counts the templates as already done. A later MessageEnter adds
    // nothing, and the text comes back byte for byte, including its closing "\r\n".
    void anOutgoingLetterOpensUnchanged() {
        TLetter letter;
        letter.To = "boris";
        letter.Title = "Subject";
        letter.Text = "line one\r\n\r\nline three\r\n";
        auto editor = Editor(&letter, true);
        QVERIFY(editor->TemplatesDone);
        editor->MessageEnter();
        QCOMPARE(editor->MessageText(), letter.Text);
        QCOMPARE(editor->ToText(), std::string("boris"));
        QCOMPARE(editor->TitleText(), std::string("Subject"));
    }

    // The stored lists run oldest first and the boxes show them newest first. For example,
    // {"vera","boris"} shows as boris, vera. Duplicate titles are shown as they are.
    void recentListsShowTheNewestFirst() {
        Box->RecentTo = {"vera", "boris"};
        Box->RecentTitles = {"", "Hi", "Hi"};
        auto editor = Editor();
        QCOMPARE(Items(Child<QComboBox>(*editor, "UserTo")), QStringList({"boris", "vera"}));
        QCOMPARE(Items(Child<QComboBox>(*editor, "Title")), QStringList({"Hi", "Hi", ""}));
        QVERIFY(Child<QComboBox>(*editor, "UserTo")->currentText().isEmpty()); // nothing chosen for a new letter

        // Sending "VERA" drops the stored "vera" and appends the new spelling, so the match
        // ignores case. A title is appended even when the same title is already in the list.
        Child<QComboBox>(*editor, "UserTo")->setEditText("VERA");
        Child<QComboBox>(*editor, "Title")->setEditText("Hi");
        editor->SendButtonClick();
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(Box->RecentTo, std::vector<std::string>({"boris", "VERA"}));
        QCOMPARE(Box->RecentTitles, std::vector<std::string>({"", "Hi", "Hi", "Hi"}));
    }

    // Recipients are capped at 20. Sending user21 drops user1 from the front and appends user21.
    // The next editor then lists user21 first and user2 last, at index 19.
    void theTwentyFirstRecipientDropsTheOldest() {
        for (int i = 1; i <= 20; ++i)
            Box->RecentTo.push_back("user" + std::to_string(i));
        auto editor = Editor();
        QCOMPARE(Child<QComboBox>(*editor, "UserTo")->count(), 20);
        Child<QComboBox>(*editor, "UserTo")->setEditText("user21");
        // Goes through the button's own click signal rather than calling SendButtonClick directly.
        Child<QToolButton>(*editor, "SendButton")->click();
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(Box->RecentTo.size(), std::size_t(20));
        QCOMPARE(Box->RecentTo.front(), std::string("user2"));
        QCOMPARE(Box->RecentTo.back(), std::string("user21"));

        auto next = Editor();
        QCOMPARE(Child<QComboBox>(*next, "UserTo")->itemText(0), QString("user21"));
        QCOMPARE(Child<QComboBox>(*next, "UserTo")->itemText(19), QString("user2"));
    }

    // Saving with no recipient shows one warning and leaves the window open. Nothing is added to
    // the recent lists, and the typed text keeps its modified mark.
    void emptyRecipientWarnsAndTheSaveMarkStays() {
        auto editor = Editor();
        editor->show();
        Type(*editor, "Hello");
        Child<QToolButton>(*editor, "SaveButton")->click();
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(Dialogs::Shown()[0].Text, Ru(TKMailLetterWin::EmptyFieldsText));
        QCOMPARE(Dialogs::Shown()[0].Caption, Ru("Ошибка"));
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Warning);
        QVERIFY(editor->isVisible());
        QVERIFY(Box->RecentTo.empty());
        // Nothing typed is lost: the text keeps its modified mark.
        QVERIFY(Child<QPlainTextEdit>(*editor, "Message")->document()->isModified());

        // After the recipient is filled in, the same window can be sent.
        Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
        Child<QToolButton>(*editor, "SendButton")->click();
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(editor->SaveOnly, std::uint8_t(1));
        QVERIFY(editor->MessageText().find("Hello") != std::string::npos);
    }

    // Runs twice, first answering No and then Yes. A fresh editor is made each time, and the shown
    // dialogs are cleared each time.
    void charactersWindows1251CannotHoldAreNamedBeforeSending() {
        for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
            Dialogs::ClearShown();
            auto editor = Editor();
            editor->show();
            Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
            Type(*editor, "Hello ");
            // Inserted straight at the cursor, as pasting would do, rather than typed key by key.
            Child<QPlainTextEdit>(*editor, "Message")->insertPlainText(QString::fromUtf8("🦔"));
            Dialogs::SetNextAnswer(answer);
            editor->SendButtonClick();
            QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
            // The question names the character together with its code point, so the user can see
            // which one cannot be stored.
            QVERIFY(Dialogs::Shown()[0].Text.contains(QString::fromUtf8("🦔 (U+1F994)")));
            if (answer == QMessageBox::No) {
                // Back to the editor: nothing remembered, the text still marked as typed.
                QVERIFY(editor->isVisible());
                QVERIFY(Box->RecentTo.empty());
                QVERIFY(Child<QPlainTextEdit>(*editor, "Message")->document()->isModified());
            } else {
                QCOMPARE(editor->result(), int(QDialog::Accepted));
                // With Yes, the character is replaced by '?' in the stored text, right after the
                // typed "Hello ".
                QVERIFY(editor->MessageText().find("Hello ?") != std::string::npos);
            }
        }
    }

    // Three cases follow: No closes and stores nothing; Cancel keeps the window open while Yes
    // stores the letter as saved only; untyped text closes without a question.
    void closingAsksWhenTheTextWasTyped() {
        {
            // No: closed, nothing stored.
            auto editor = Editor();
            editor->show();
            Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
            Type(*editor, "Hello");
            Dialogs::SetNextAnswer(QMessageBox::No);
            // Escape in the text reaches the dialog's close, which checks the modified mark before
            // asking.
            QTest::keyClick(Child<QPlainTextEdit>(*editor, "Message"), Qt::Key_Escape);
            QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
            QCOMPARE(Dialogs::Shown()[0].Text, Ru(TKMailLetterWin::ModifiedText));
            QCOMPARE(Dialogs::Shown()[0].Caption, Ru("Закрытие окна"));
            QVERIFY(!editor->isVisible());
            QCOMPARE(editor->result(), int(QDialog::Rejected));
            QVERIFY(Box->RecentTo.empty());
        }
        {
            // Cancel: stays open. Yes: stored as saved only.
            auto editor = Editor();
            editor->show();
            Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
            Type(*editor, "Hello");
            Dialogs::SetNextAnswer(QMessageBox::Cancel);
            // Cancel stops the close, so the window is still shown.
            editor->close();
            QVERIFY(editor->isVisible());
            Dialogs::SetNextAnswer(QMessageBox::Yes);
            // The Cancel button goes through the same question. Yes stores the letter as saved
            // only and also records its recipient.
            Child<QToolButton>(*editor, "CancelButton")->click();
            QVERIFY(!editor->isVisible());
            QCOMPARE(editor->result(), int(QDialog::Accepted));
            QCOMPARE(editor->SaveOnly, std::uint8_t(1));
            QCOMPARE(Box->RecentTo, std::vector<std::string>({"boris"}));
        }
        {
            // Untyped: closes without a question.
            Dialogs::ClearShown();
            auto editor = Editor();
            editor->show();
            Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
            // Setting the recipient alone does not mark the text as modified, so no dialog is
            // shown.
            editor->close();
            QVERIFY(!editor->isVisible());
            QVERIFY(Dialogs::Shown().empty());
        }
    }

    // Yes to the close question tries to save. The empty recipient then brings the warning and
    // stops the close, so two dialogs are recorded and the text is kept.
    void yesWithAnEmptyRecipientKeepsTheWindowOpen() {
        auto editor = Editor();
        editor->show();
        Type(*editor, "Hello");
        Dialogs::SetNextAnswer(QMessageBox::Yes);
        editor->close();
        QCOMPARE(Dialogs::Shown().size(), std::size_t(2)); // the question, then the warning
        QCOMPARE(Dialogs::Shown()[1].Text, Ru(TKMailLetterWin::EmptyFieldsText));
        QVERIFY(editor->isVisible());
        QVERIFY(Child<QPlainTextEdit>(*editor, "Message")->document()->isModified());
        QVERIFY(editor->MessageText().find("Hello") != std::string::npos);
    }

    // The window must be active before key events are sent. Ctrl+Return then sends outright, with
    // SaveOnly 0 and no dialog.
    void ctrlEnterSends() {
        auto editor = Editor();
        editor->show();
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
        Type(*editor, "Hello");
        QTest::keyClick(Child<QPlainTextEdit>(*editor, "Message"), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QVERIFY(!editor->isVisible());
        QCOMPARE(editor->SaveOnly, std::uint8_t(0));
        QVERIFY(Dialogs::Shown().empty());
    }

    // The contact window is modal, so its own event loop blocks the click. The zero-time single
    // shot is queued first and runs inside that loop: it picks the first contact and presses Ok.
    void contactButtonsPickAndAddRecipients() {
        Box->Contacts.Add("vera");
        auto editor = Editor();
        editor->show();
        QTimer::singleShot(0, [] {
            auto* contacts = qobject_cast<TContactWin*>(QApplication::activeModalWidget());
            QVERIFY(contacts);
            Child<QListWidget>(*contacts, "Contacts")->item(0)->setSelected(true);
            Child<QPushButton>(*contacts, "Ok")->click();
        });
        Child<QToolButton>(*editor, "ContactButton")->click();
        QCOMPARE(Child<QComboBox>(*editor, "UserTo")->currentText(), QString("vera"));

        Child<QComboBox>(*editor, "UserTo")->setEditText("Boris");
        // The typed "Boris" is stored as "boris" at index 0, ahead of the contact already there.
        // An empty recipient adds nothing, so the count stays at 2.
        Child<QToolButton>(*editor, "ToContact")->click();
        QCOMPARE(Box->Contacts.IndexOf("boris"), 0);
        Child<QComboBox>(*editor, "UserTo")->setEditText("");
        Child<QToolButton>(*editor, "ToContact")->click(); // empty: nothing
        QCOMPARE(Box->Contacts.Count(), 2);
    }
};

// Creates the application object and runs every private slot as a test. The moc include is needed
// because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(KMailLetterTest)
#include "kmailletter_test.moc"
