/*
 * Drives the contact window TContactWin over a TKMailBox's contact store: a sorted view, adding
 * with case-insensitive duplicates ignored, deleting the selection, choosing the topmost selected
 * row, keys pressed while the login field has focus, right-click selection and select-all. Before
 * each test, init builds a fresh box holding five logins, so every test starts from the view anna,
 * boris, dina, Gleb, vera. Rows reads what the list shows and Stored reads what the store keeps,
 * so the tests can check that both agree after each change. Tests that press keys use Shown,
 * because window-wide shortcuts act only in the active window.
 */
#include "core/mail/kmail.h"
#include "core/text/cp1251.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/qtext.h"
#include "ui/mail/contactlist.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>

namespace {

// The list's texts from top to bottom, that is, in display order.
QStringList Rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// The store's logins in store order, converted with ToQt for comparison with display strings.
QStringList Stored(const TKMailBox& box) {
    QStringList rows;
    for (const std::string& login : box.Contacts.Strings())
        rows << ToQt(login);
    return rows;
}

// Clears the selection first, so only the given rows end up selected; the order of rows does not
// matter to the selection.
void Select(QListWidget* list, std::initializer_list<int> rows) {
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
}

} // namespace

class ContactsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Home;
    std::unique_ptr<TKMailBox> Box;

    // The window shown and active, so its window-wide shortcuts act.
    std::unique_ptr<TContactWin> Shown() {
        auto window = std::make_unique<TContactWin>(*Box);
        window->show();
        window->activateWindow();
        // Only warns, so a window that never becomes active shows up later as failed key checks.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the contact window did not become active");
        return window;
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
    }

    void init() {
        Box = std::make_unique<TKMailBox>("anna", QDir(Home.path()).filePath("kmail.bin").toStdString());
        // Added unsorted and with Gleb capitalised, so the view's ordering can be seen to ignore
        // case.
        for (const char* login : {"vera", "boris", "Gleb", "dina", "anna"})
            Box->Contacts.Add(login);
    }

    void showsTheStoreSortedWithItsCaption() {
        TContactWin window(*Box);
        QCOMPARE(window.windowTitle(), Ru("Контакт-лист"));
        QVERIFY(window.minimumWidth() >= 174);
        // Gleb falls between dina and vera; a case-sensitive order would put it first.
        QCOMPARE(Rows(Child<QListWidget>(window, "Contacts")), QStringList({"anna", "boris", "dina", "Gleb", "vera"}));
        QVERIFY(Child<QWidget>(window, "AddPanel")->isHidden());
        QVERIFY(window.Chosen.empty());
        QCOMPARE(Child<QAction>(window, "AAdd")->toolTip(), Ru("Новый"));
        QCOMPARE(Child<QAction>(window, "ADelete")->shortcut(), QKeySequence(Qt::Key_Delete));
        QCOMPARE(Child<QAction>(window, "AAdd")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
        QCOMPARE(Child<QAction>(window, "ASelectAll")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    }

    void addingTakesTheLoginAndIgnoresCaseDuplicates() {
        TContactWin window(*Box);
        // Opening the add panel also checks AddButton, so the button and the panel stay in step.
        window.AAddExecute();
        QVERIFY(Child<QToolButton>(window, "AddButton")->isChecked());
        QVERIFY(!Child<QWidget>(window, "AddPanel")->isHidden());

        window.DoAddClick(); // empty: nothing, the panel stays
        QVERIFY(!Child<QWidget>(window, "AddPanel")->isHidden());
        QCOMPARE(Box->Contacts.Count(), 5);

        Child<QLineEdit>(window, "AddLogin")->setText("BORIS");
        // "BORIS" matches boris when case is ignored, so the store is unchanged, yet the panel
        // closes just as it does after a real addition.
        window.DoAddClick();
        QCOMPARE(Stored(*Box), QStringList({"anna", "boris", "dina", "Gleb", "vera"}));
        QVERIFY(Child<QWidget>(window, "AddPanel")->isHidden()); // closed as after an addition
        QVERIFY(!Child<QToolButton>(window, "AddButton")->isChecked());

        Child<QToolButton>(window, "AddButton")->click();
        // Reopening the panel clears the login typed before.
        QVERIFY(Child<QLineEdit>(window, "AddLogin")->text().isEmpty());
        Child<QLineEdit>(window, "AddLogin")->setText(Ru("жора"));
        Child<QPushButton>(window, "DoAdd")->click();
        QCOMPARE(Rows(Child<QListWidget>(window, "Contacts")),
                 QStringList({"anna", "boris", "dina", "Gleb", "vera", Ru("жора")}));
        // The new login is appended at the end of the store (index 5) in Cp form, while the view
        // shows it after vera.
        QCOMPARE(Box->Contacts[5], Cp("жора"));

        Child<QToolButton>(window, "AddButton")->click(); // down, then up again: the panel goes
        Child<QToolButton>(window, "AddButton")->click();
        QVERIFY(Child<QWidget>(window, "AddPanel")->isHidden());
    }

    void deletesExactlyTheSelectedContacts() {
        TContactWin window(*Box);
        // View rows 0, 2 and 4 are anna, dina and vera, so deletion goes by the login shown and
        // not by store position.
        Select(Child<QListWidget>(window, "Contacts"), {0, 2, 4});
        Child<QAction>(window, "ADelete")->trigger();
        QCOMPARE(Stored(*Box), QStringList({"boris", "Gleb"}));
        QCOMPARE(Rows(Child<QListWidget>(window, "Contacts")), QStringList({"boris", "Gleb"}));
    }

    void choosingReturnsTheTopmostSelected() {
        TContactWin window(*Box);
        // With nothing selected, choosing neither accepts the dialog nor sets Chosen.
        window.AOkExecute(); // nothing selected: nothing happens
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QVERIFY(window.Chosen.empty());

        // Gleb (row 3) is selected before boris (row 1), yet Chosen is boris: the topmost row
        // wins, not the first one selected.
        Select(Child<QListWidget>(window, "Contacts"), {3, 1});
        Child<QPushButton>(window, "Ok")->click();
        QCOMPARE(window.Chosen, std::string("boris"));
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }

    void enterWhileTypingAChoosesTheSelectedContact() {
        auto window = Shown();
        window->AAddExecute();
        // Opening the add panel moves focus into the login field.
        QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(*window, "AddLogin"));
        QTest::keyClicks(Child<QLineEdit>(*window, "AddLogin"), "zoe");

        // Return in the login field chooses a contact rather than adding the login, so with
        // nothing selected the window stays open.
        QTest::keyClick(Child<QLineEdit>(*window, "AddLogin"), Qt::Key_Return); // none selected: nothing
        QVERIFY(window->isVisible());
        QVERIFY(window->Chosen.empty());

        Select(Child<QListWidget>(*window, "Contacts"), {2});
        QTest::keyClick(Child<QLineEdit>(*window, "AddLogin"), Qt::Key_Return);
        QCOMPARE(window->Chosen, std::string("dina"));
        QCOMPARE(window->result(), int(QDialog::Accepted));
        QVERIFY(!window->isVisible());
        QCOMPARE(Box->Contacts.IndexOf("zoe"), -1); // the typed login was not added
    }

    void delWhileTypingDeletesTheSelectedContacts() {
        auto window = Shown();
        window->AAddExecute();
        QTest::keyClicks(Child<QLineEdit>(*window, "AddLogin"), "zoe");
        // With the cursor at 0, a plain Delete would remove "z"; the window takes the key and
        // deletes the selected rows 0 and 4 (anna and vera) instead.
        Child<QLineEdit>(*window, "AddLogin")->setCursorPosition(0);
        Select(Child<QListWidget>(*window, "Contacts"), {0, 4});
        QTest::keyClick(Child<QLineEdit>(*window, "AddLogin"), Qt::Key_Delete);
        QCOMPARE(Stored(*Box), QStringList({"boris", "dina", "Gleb"}));
        QCOMPARE(Child<QLineEdit>(*window, "AddLogin")->text(), QString("zoe")); // the key did not edit the login
        QVERIFY(window->isVisible());

        // Ctrl+Ins opens the add panel from the list too.
        Child<QWidget>(*window, "AddPanel")->hide();
        Child<QToolButton>(*window, "AddButton")->setChecked(false);
        Child<QListWidget>(*window, "Contacts")->setFocus();
        QTest::keyClick(Child<QListWidget>(*window, "Contacts"), Qt::Key_Insert, Qt::ControlModifier);
        QVERIFY(!Child<QWidget>(*window, "AddPanel")->isHidden());
        QVERIFY(Child<QLineEdit>(*window, "AddLogin")->text().isEmpty());
    }

    void rightClickSelectsOnlyTheRowUnderThePointer() {
        auto window = Shown();
        Select(Child<QListWidget>(*window, "Contacts"), {0, 1});
        const QPoint point = Child<QListWidget>(*window, "Contacts")
                                 ->visualItemRect(Child<QListWidget>(*window, "Contacts")->item(3))
                                 .center();
        // Rows 0 and 1 were selected; a right click on row 3 (Gleb) leaves Gleb alone selected and
        // opens PopupMenu1, which appears asynchronously, hence the polling check.
        window->ContactsMouseUp(point);
        QTRY_VERIFY(Child<QMenu>(*window, "PopupMenu1")->isVisible());
        // The menu is closed first so that the checks below run with no popup open.
        Child<QMenu>(*window, "PopupMenu1")->close();
        QCOMPARE(Child<QListWidget>(*window, "Contacts")->selectedItems().size(), 1);
        QCOMPARE(Child<QListWidget>(*window, "Contacts")->selectedItems().first()->text(), QString("Gleb"));
        QCOMPARE(Child<QMenu>(*window, "PopupMenu1")->actions().size(), 6);
    }

    void selectAllThenDeleteEmptiesTheList() {
        auto window = Shown();
        Child<QListWidget>(*window, "Contacts")->setFocus();
        // Ctrl+A selects all five rows, and Delete then empties both the store and the view.
        QTest::keyClick(Child<QListWidget>(*window, "Contacts"), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Child<QListWidget>(*window, "Contacts")->selectedItems().size(), 5);
        QTest::keyClick(Child<QListWidget>(*window, "Contacts"), Qt::Key_Delete);
        QCOMPARE(Box->Contacts.Count(), 0);
        QCOMPARE(Child<QListWidget>(*window, "Contacts")->count(), 0);
    }
};

QTEST_MAIN(ContactsTest)
#include "contacts_test.moc"
