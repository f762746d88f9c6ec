/*
 * Widget tests for the small windows: the close warning, the new-user dialog, the password prompt,
 * the log window and the about box. Modal dialogs are driven by scheduling an action with OnModal
 * before the blocking exec() or Ask() call, so the action runs inside the dialog's own event loop
 * and presses the button under test. Non-modal checks show the dialog, often as the active window
 * so that key presses and focus mean something, then read back its visibility and result.
 * initTestCase points the home folder at a temporary directory that lives as long as the test
 * object.
 */
#include "core/net/servicehost.h"
#include "core/text/cp1251.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/app/about.h"
#include "ui/app/adduser.h"
#include "ui/app/closedlg.h"
#include "ui/app/log.h"
#include "ui/app/userlogin.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace {

// Runs action on the modal dialog of type T once exec() has shown it.
template <typename T> void OnModal(std::function<void(T*)> action, int triesLeft = 500) {
    // Polls every 10 ms while no modal widget of type T is active, rescheduling itself with one
    // try fewer; with the default 500 tries it gives up silently after roughly five seconds. It
    // must be called before exec(), since exec() blocks and only this timer reaches the dialog
    // from inside its loop.
    QTimer::singleShot(10, [action, triesLeft] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
            action(dialog);
        else if (triesLeft > 0)
            OnModal<T>(action, triesLeft - 1);
    });
}

// Shows a dialog as the active window, so that focus checks mean something.
void ShowActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    // Waits until the window system reports the window active; the Escape and focus assertions in
    // the callers depend on it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

// Records the addresses handed to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL passed to Open, in arrival order; it is compared whole, so a second click would
    // show up as an extra entry.
    QList<QUrl> Opened;
public slots:
    // Must stay a slot: QDesktopServices calls it by the name given to setUrlHandler.
    void Open(const QUrl& url) { Opened << url; }
};

class SmallWinsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Stops the whole run if the temporary directory could not be created, as every later test
        // works under it.
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        Dialogs::SetAutoAnswer(true);
    }

    // Each row gives the object name of a close-dialog button and the result code the dialog must
    // finish with after a click on it.
    void closeDialogResults_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("Закрыть") << "ButtonOk" << 1;
        QTest::newRow("Отмена") << "ButtonCancel" << 2;
        QTest::newRow("Свернуть") << "Minimize" << 5;
    }
    void closeDialogResults() {
        QFETCH(QString, button);
        QFETCH(int, result);
        TCloseDlg dialog;
        dialog.show();
        auto* pushButton = dialog.findChild<QPushButton*>(button);
        QVERIFY(pushButton);
        QTest::mouseClick(pushButton, Qt::LeftButton);
        // A click must both hide the dialog and set its result; checking only one would let a
        // button that hides without deciding pass.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
    }

    void closeDialogCloseBoxAndEscapeCancel() {
        TCloseDlg dialog;
        dialog.show();
        // Closing through the window's close box must set the cancel result, the same as Escape
        // below.
        dialog.close();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(TCloseDlg::ResultCancel));

        TCloseDlg escaped;
        // Shown as the active window so that the Escape below is handled as in a real session.
        ShowActive(escaped);
        QTest::keyClick(&escaped, Qt::Key_Escape);
        QVERIFY(!escaped.isVisible());
        QCOMPARE(escaped.result(), int(TCloseDlg::ResultCancel));
    }

    // The tick column drives the warning's checkbox, and showTips is what Ask must write back,
    // always the opposite of the tick.
    void closeDialogCheckBoxDecidesShowTips_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("showTips");
        QTest::newRow("ticked, cancel") << true << "ButtonCancel" << 2 << false;
        QTest::newRow("ticked, close") << true << "ButtonOk" << 1 << false;
        QTest::newRow("unticked, minimize") << false << "Minimize" << 5 << true;
        QTest::newRow("unticked, close") << false << "ButtonOk" << 1 << true;
    }
    void closeDialogCheckBoxDecidesShowTips() {
        QFETCH(bool, tick);
        QFETCH(QString, button);
        QFETCH(int, result);
        QFETCH(bool, showTips);
        bool startedUnchecked = false;
        // Runs inside Ask's modal loop: records that the checkbox started unticked, sets it, then
        // clicks the chosen button.
        OnModal<TCloseDlg>([&](TCloseDlg* dialog) {
            QCOMPARE(dialog->windowTitle(), Ru("Предупреждение"));
            QCOMPARE(dialog->ShowTips->text(), Ru("Не показывать предупреждения"));
            startedUnchecked = !dialog->ShowTips->isChecked();
            dialog->ShowTips->setChecked(tick);
            dialog->findChild<QPushButton*>(button)->click();
        });
        // Starts at the opposite of the expected value, so the final comparison proves Ask wrote
        // the flag rather than left it.
        bool tips = !showTips;
        QCOMPARE(TCloseDlg::Ask(nullptr, tips), result);
        QVERIFY(startedUnchecked);
        QCOMPARE(tips, showTips);
    }

    // Logins that Ok must refuse: empty, path separators and a drive colon, the dot names, and
    // text with no windows-1251 form.
    void addUserRefusesUnusableLogins_data() {
        QTest::addColumn<QString>("login");
        QTest::newRow("empty") << "";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("colon") << "c:";
        QTest::newRow("two dots") << "..";
        QTest::newRow("one dot") << ".";
        QTest::newRow("no windows-1251 form") << QString::fromUtf8("日本");
    }
    void addUserRefusesUnusableLogins() {
        QFETCH(QString, login);
        TAddUserWin dialog;
        ShowActive(dialog);
        auto* edit = Child<QLineEdit>(dialog, "Login");
        auto* cancel = Child<QPushButton>(dialog, "Cancel");
        edit->setText(login);
        // Focus is moved away from the edit first, so finding it back on the edit afterwards
        // proves the refusal returned it there.
        cancel->setFocus();
        QCOMPARE(QApplication::focusWidget(), cancel);
        Child<QPushButton>(dialog, "Ok")->click();
        // A refused login keeps the dialog open with no result set, leaving the user to correct
        // the field.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    // Each accepted login is paired with the exact bytes LoginText must return; dots inside a name
    // are allowed although a bare dot is not.
    void addUserAcceptsLogins_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QByteArray>("cp1251");
        QTest::newRow("latin") << "anna" << QByteArray("anna");
        QTest::newRow("dots inside") << "a..b" << QByteArray("a..b");
        QTest::newRow("cyrillic") << Ru("Вася") << QByteArray("\xC2\xE0\xF1\xFF");
    }
    void addUserAcceptsLogins() {
        QFETCH(QString, login);
        QFETCH(QByteArray, cp1251);
        // Scheduled before exec() below, which blocks until this action presses Return.
        OnModal<TAddUserWin>([&](TAddUserWin* dialog) {
            QCOMPARE(dialog->windowTitle(), Ru("Новый пользователь"));
            auto* edit = Child<QLineEdit>(*dialog, "Login");
            edit->setText(login);                  // keyClicks types ASCII only
            QTest::keyClick(edit, Qt::Key_Return); // OK is the default button
        });
        TAddUserWin dialog;
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        // LoginText is compared byte by byte, so the Cyrillic row checks the encoding and not just
        // the length.
        QCOMPARE(QByteArray::fromStdString(dialog.LoginText()), cp1251);
    }

    // Cancel must reject even when the field holds a login that would be accepted.
    void addUserCancel() {
        OnModal<TAddUserWin>([](TAddUserWin* dialog) {
            Child<QLineEdit>(*dialog, "Login")->setText("anna");
            Child<QPushButton>(*dialog, "Cancel")->click();
        });
        TAddUserWin dialog;
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void passwordPromptFields() {
        TUserLoginWin prompt;
        prompt.SetLogin(Cp("Вася"));
        QCOMPARE(prompt.windowTitle(), Ru("Quorvel v.1 - Авторизация"));
        QCOMPARE(Child<QLabel>(prompt, "Login")->text(), Ru("Вася"));
        auto* password = Child<QLineEdit>(prompt, "Password");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Asks the edit's own style which character masks the password, so the check holds
        // whatever style is active.
        QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), int('*'));
        auto* enter = Child<QPushButton>(prompt, "Enter");
        QCOMPARE(enter->text(), Ru("ОК"));
        QVERIFY(enter->text() != "OK"); // Cyrillic letters, not Latin
        QVERIFY(enter->isDefault());
        QCOMPARE(Child<QPushButton>(prompt, "Cancel")->text(), Ru("Отмена"));
        QVERIFY(!Child<QLabel>(prompt, "IconImage")->pixmap().isNull());
    }

    void passwordPromptAsk_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void passwordPromptAsk() {
        QFETCH(bool, confirm);
        QString shownLogin;
        OnModal<TUserLoginWin>([&](TUserLoginWin* prompt) {
            shownLogin = Child<QLabel>(*prompt, "Login")->text();
            Child<QLineEdit>(*prompt, "Password")->setText(Ru("секрет"));
            Child<QPushButton>(*prompt, confirm ? "Enter" : "Cancel")->click();
        });
        // Starts as "old" so the Cancel row can show that a refused prompt leaves the caller's
        // string alone.
        std::string password = "old";
        QCOMPARE(TUserLoginWin::Ask(nullptr, "anna", password), confirm);
        QCOMPARE(shownLogin, QString("anna"));
        // On OK the password is the typed text in the form Cp gives; on Cancel it is unchanged.
        QCOMPARE(password, confirm ? Cp("секрет") : std::string("old"));
    }

    void passwordPromptEscapeCancels() {
        OnModal<TUserLoginWin>([](TUserLoginWin* prompt) { QTest::keyClick(prompt, Qt::Key_Escape); });
        std::string password;
        // Escape must make Ask return false, like the Cancel button.
        QVERIFY(!TUserLoginWin::Ask(nullptr, "anna", password));
    }

    void logWindowStaysEmpty() {
        TLogWin log;
        QCOMPARE(log.windowTitle(), QString("LogWin"));
        // Neither overload of WriteLog is expected to put text into this window, so the field
        // stays empty.
        WriteLog(std::string("connecting"));
        WriteLog(QString("connected"));
        auto* lines = Child<QPlainTextEdit>(log, "Log");
        auto* clear = Child<QPushButton>(log, "Clear");
        QVERIFY(lines->toPlainText().isEmpty());
        clear->click();
        QVERIFY(lines->toPlainText().isEmpty());
        // Text put into the field by hand is what Clear must remove.
        lines->setPlainText("typed");
        clear->click();
        QVERIFY(lines->toPlainText().isEmpty());
    }

    void aboutBoxOpensHomePage() {
        SetServiceHost("journal.example:8080");
        UrlCatcher catcher;
        // Routes http links to catcher's Open slot instead of a real browser while the link is
        // clicked.
        QDesktopServices::setUrlHandler("http", &catcher, "Open");
        TAboutWin about;
        QCOMPARE(Child<QLabel>(about, "Version")->text(), QString("Quorvel v.1"));
        auto* link = Child<QLabel>(about, "JournalLink");
        QCOMPARE(link->text(), QString("http://journal.example:8080"));
        ShowActive(about);
        QTest::mouseClick(link, Qt::LeftButton);
        // Removed before the comparison, so a failing check does not leave the handler installed
        // for later tests.
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(catcher.Opened, QList<QUrl>{QUrl("http://journal.example:8080")});
        // Escape closes with the OK result.
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void pagesOfAnHttpsServiceAreHttpsPages() {
        SetServiceHost("https://journal.example:8443");
        TAboutWin about;
        QCOMPARE(Child<QLabel>(about, "JournalLink")->text(), QString("https://journal.example:8443"));
        QCOMPARE(TZenkWin::ServiceAddress("/tulvari/"), QString("https://journal.example:8443/tulvari/"));
        SetServiceHost("journal.example");
        QCOMPARE(TZenkWin::ServiceAddress("/tulvari/"), QString("http://journal.example/tulvari/"));
    }

private:
    // Created with the test object and removed with it; every test in this class uses it as home.
    QTemporaryDir Home;
};

QTEST_MAIN(SmallWinsTest)
#include "smallwins_test.moc"
