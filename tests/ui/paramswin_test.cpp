/*
 * Drives the settings dialog TParamsWin through Qt Test inside a temporary home folder. Each test
 * gets fresh user and general settings from init(), builds the dialog on them with Open(), works
 * its controls by object name, and then checks three things: what the dialog put into the settings
 * in memory, what it wrote to the user file, the general file, the program conf and the autostart
 * entry, and which message boxes it raised. Boxes answer themselves and are recorded, so tests
 * read Dialogs::Shown() instead of waiting for input. cleanup() destroys the dialog before the
 * settings objects it was given by reference.
 */
#include "core/net/servicehost.h"
#include "core/settings/autorun.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/settings/spelling.h"
#include "core/storage/conffile.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/phpservice.h"
#include "support/tempdir.h"
#include "support/testkeyring.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/spellcheck.h"
#include "ui/settings/paramswin.h"
#include "ui/widgets/progressbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

namespace {

const char* const kLogin = "anna";

// Gives a null QString when no box was recorded, so callers can compare texts without checking the
// count first.
QString LastBoxText() {
    return Dialogs::Shown().empty() ? QString() : Dialogs::Shown().back().Text;
}

// Converts each friend's name to a QString in list order, so a whole list can be checked with one
// QCOMPARE.
QStringList Names(const TFriendList& friends) {
    QStringList names;
    for (const TFriend& item : friends.Items)
        names << ToQt(item.Name);
    return names;
}

// user.cfg's bytes with the scrambled password (fresh filler at every save) left
// out: it follows the login "anna" and its int32 length.
QByteArray WithoutPassword(const std::string& userConfig) {
    QByteArray bytes = QByteArray::fromStdString(userConfig);
    // The first occurrence of the login marks the field. If the login is missing, or fewer than 8
    // bytes start there, the bytes come back unchanged.
    const qsizetype login = bytes.indexOf(kLogin);
    if (login < 0 || login + 8 > bytes.size())
        return bytes;
    // Adding 4 steps over the four bytes of kLogin. The int32 length follows, read in host byte
    // order.
    const qsizetype field = login + 4;
    std::int32_t length = 0;
    std::memcpy(&length, bytes.constData() + field, 4);
    // Removes the length's worth of bytes right after the length field and keeps the length
    // itself. For example, a login at offset 100 has its length at 104..107, and the password
    // bytes start at 108.
    return bytes.remove(field + 4, length);
}

} // namespace

class ParamsWinTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. It points every settings path at the temporary Home, makes boxes
    // answer by themselves, and sets the host's pause to 0 ms.
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        Dialogs::SetAutoAnswer(true);
        TheHost.SetPauseMs(0);
    }

    // A fresh user "anna" with default settings and no files.
    void init() {
        // Wiping and recreating the home means no settings file exists at the start of a test. The
        // checks that a file was not written rely on this.
        QDir(Home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(Home.path()));
        // The user folder has to exist so that a save has somewhere to write.
        QVERIFY(MakeFolders(UserFolder(kLogin)));
        Params = std::make_unique<TMyParams>(kLogin);
        // The dialog shows Params->Login, and the tests compare that field with kLogin.
        Params->Login = kLogin;
        General = std::make_unique<TGeneralParams>();
        // Clears the recorded boxes so Shown() counts only the boxes of the current test.
        Dialogs::ClearShown();
    }

    void cleanup() {
        // The dialog goes first because it holds references to *Params and *General.
        Dialog.reset();
        General.reset();
        Params.reset();
    }

    void opensOnTheFirstPageWithTheStoredValues() {
        // Settings keep strings in the Cp form, while the dialog's controls show the QString form
        // built by Ru.
        Params->Password = Cp("пароль");
        // A stored difference of 3 has to select the item whose text starts with "(+3.0)".
        Params->TimeDiff = 3;
        // With checking off, the check kinds and the interval start disabled. The loop below
        // relies on that.
        Params->CheckMessages = false;
        Params->CheckInterval = 45;
        Params->Friends.AddCopy({Cp("борис"), 7, 1, 0});
        Params->Friends.AddCopy({"vera", 8, 2, 0});
        General->ProxyPort = 3128;
        Open();
        QCOMPARE(Dialog->windowTitle(), Ru("Настройки"));
        QCOMPARE(Child<QTabWidget>(*Dialog, "PageControl")->count(), 5);
        QCOMPARE(Child<QTabWidget>(*Dialog, "PageControl")->currentIndex(), 0);
        QCOMPARE(Child<QLineEdit>(*Dialog, "Login")->text(), QString(kLogin));
        QVERIFY(!Child<QLineEdit>(*Dialog, "Login")->isEnabled());
        QCOMPARE(Child<QLineEdit>(*Dialog, "Password")->text(), Ru("пароль"));
        QCOMPARE(Child<QComboBox>(*Dialog, "TimeDiff")->currentText(), Ru("(+3.0) Омск "));
        QCOMPARE(Child<QLineEdit>(*Dialog, "CheckInterval")->text(), QString("45"));
        QCOMPARE(Child<QLineEdit>(*Dialog, "ProxyPort")->text(), QString("3128"));
        // Checking off disables the kinds and the interval.
        for (QWidget* control : {static_cast<QWidget*>(Child<QCheckBox>(*Dialog, "CheckComments")),
                                 static_cast<QWidget*>(Child<QCheckBox>(*Dialog, "CheckKMail")),
                                 static_cast<QWidget*>(Child<QCheckBox>(*Dialog, "CheckFriends")),
                                 static_cast<QWidget*>(Child<QLineEdit>(*Dialog, "CheckInterval"))})
            QVERIFY(!control->isEnabled());
        // Unlike setChecked, click() goes through the user's path. The dependent controls must
        // become enabled on the toggle itself.
        Child<QCheckBox>(*Dialog, "CheckMessages")->click();
        QVERIFY(Child<QLineEdit>(*Dialog, "CheckInterval")->isEnabled() &&
                Child<QCheckBox>(*Dialog, "CheckFriends")->isEnabled());
        QCOMPARE(Child<QPlainTextEdit>(*Dialog, "FriendListMemo")->toPlainText(), Ru("борис\nvera"));
        // Filling the memo from the stored friends must not count as an edit. Otherwise closing
        // the dialog would ask for confirmation.
        QVERIFY(!Child<QPlainTextEdit>(*Dialog, "FriendListMemo")->document()->isModified());
        QVERIFY(Dialog->FriendsIdle);
        QVERIFY(Child<TMyProgress>(*Dialog, "FriendsProgress")->isHidden());
        // The progress bar lives inside ProgressPanel and stays hidden while no exchange runs.
        QCOMPARE(Child<TMyProgress>(*Dialog, "FriendsProgress")->parentWidget(),
                 Child<QFrame>(*Dialog, "ProgressPanel"));
    }

    // The accepted range is 10..300 inclusive. 9 and 301 lie just outside it, and empty or
    // non-numeric text is rejected as well.
    void intervalLimits_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("9") << "9" << false;
        QTest::newRow("10") << "10" << true;
        QTest::newRow("300") << "300" << true;
        QTest::newRow("301") << "301" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("abc") << "abc" << false;
    }
    void intervalLimits() {
        QFETCH(QString, interval);
        QFETCH(bool, accepted);
        // Checking has to be on so that the interval field is enabled and gets validated.
        Params->CheckMessages = true;
        Open();
        // The window has to be active, or QApplication::focusWidget() cannot report the field that
        // received focus.
        ShowActive();
        // A changed password makes it visible whether a rejected OK took any value over.
        Child<QLineEdit>(*Dialog, "Password")->setText("changed");
        Child<QLineEdit>(*Dialog, "CheckInterval")->setText(interval);
        // Focus starts on OK, so a rejected value is proven by focus moving to the interval field.
        Child<QPushButton>(*Dialog, "OK")->setFocus();
        Child<QPushButton>(*Dialog, "OK")->click();
        if (accepted) {
            QVERIFY(!Dialog->isVisible());
            QCOMPARE(Dialog->result(), int(QDialog::Accepted));
            // A TMyParams built from the login reads the saved file, which proves the value
            // reached disk and not only memory.
            QCOMPARE(TMyParams(kLogin).CheckInterval, interval.toInt());
        } else {
            QVERIFY(Dialog->isVisible());
            QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(*Dialog, "CheckInterval"));
            // 30 is the default interval of the fresh settings made in init().
            QCOMPARE(Params->CheckInterval, 30);
            QCOMPARE(Params->Password, std::string()); // nothing taken over
            QVERIFY(!QFile::exists(QString::fromStdString(Params->FileName)));
        }
        // A value out of range is refused without any box; the dialog only moves focus.
        QVERIFY(Dialogs::Shown().empty());
    }

    // Ports from 0 to 65535 are accepted; 65536 and -1 are refused.
    void proxyPortLimits_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("65535") << "65535" << true;
        QTest::newRow("65536") << "65536" << false;
        QTest::newRow("-1") << "-1" << false;
    }
    void proxyPortLimits() {
        QFETCH(QString, port);
        QFETCH(bool, accepted);
        Open();
        ShowActive();
        Child<QLineEdit>(*Dialog, "Password")->setText("changed");
        Child<QLineEdit>(*Dialog, "ProxyPort")->setText(port);
        Child<QPushButton>(*Dialog, "OK")->setFocus();
        Child<QPushButton>(*Dialog, "OK")->click();
        if (accepted) {
            QCOMPARE(Dialog->result(), int(QDialog::Accepted));
            // A default-constructed TGeneralParams reads the general file back from disk.
            QCOMPARE(TGeneralParams().ProxyPort, port.toInt());
        } else {
            QVERIFY(Dialog->isVisible());
            QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(*Dialog, "ProxyPort"));
            QCOMPARE(Params->Password, std::string()); // nothing taken over
            QVERIFY(!QFile::exists(QString::fromStdString(Params->FileName)));
        }
        QVERIFY(Dialogs::Shown().empty());
    }

    // The 21 items map to a stored value of index − 10, so index 0 gives −10, index 10 gives 0 and
    // index 20 gives 10.
    void timeDiffFollowsTheItem_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("first item") << 0 << QString() << -10;
        QTest::newRow("Moscow") << 10 << QString() << 0;
        QTest::newRow("last item") << 20 << QString() << 10;
        // Text that matches no item leaves no index selected. −1 − 10 gives −11, whatever index
        // was selected before typing.
        QTest::newRow("typed, no item") << 13 << "+3" << -11;
        // Typing an item's exact text selects that item, so 9 is stored even though index 0 was
        // set first.
        QTest::newRow("typed, an item's text") << 0 << Ru("(+9.0) Анадырь ") << 9;
    }
    void timeDiffFollowsTheItem() {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(int, stored);
        Open();
        QCOMPARE(Child<QComboBox>(*Dialog, "TimeDiff")->count(), 21);
        Child<QComboBox>(*Dialog, "TimeDiff")->setCurrentIndex(index);
        if (!typed.isNull()) {
            Child<QComboBox>(*Dialog, "TimeDiff")->lineEdit()->clear();
            // Only text that survives a Latin-1 round trip is typed key by key; other text is
            // inserted directly.
            if (typed == QString::fromLatin1(typed.toLatin1()))
                QTest::keyClicks(Child<QComboBox>(*Dialog, "TimeDiff")->lineEdit(), typed);
            else
                Child<QComboBox>(*Dialog, "TimeDiff")->lineEdit()->insert(typed); // keyClicks types ASCII only
            // Tab leaves the edit, so the combo box takes over the typed text before OK is
            // pressed.
            QTest::keyClick(Child<QComboBox>(*Dialog, "TimeDiff")->lineEdit(), Qt::Key_Tab);
        }
        Child<QPushButton>(*Dialog, "OK")->click();
        QCOMPARE(Dialog->result(), int(QDialog::Accepted));
        QCOMPARE(Params->TimeDiff, stored);
        QCOMPARE(TMyParams(kLogin).TimeDiff, stored);
        // The count is still 21, which shows that typed text was never inserted as a new item.
        QCOMPARE(Child<QComboBox>(*Dialog, "TimeDiff")->count(), 21); // typing added no item
    }

    void storedTimeDiffOutsideTheItemsSelectsNone() {
        // −11 matches no item, so the dialog selects index −1. Pressing OK must still keep −11
        // rather than overwrite it.
        Params->TimeDiff = -11;
        Open();
        QCOMPARE(Dialog->TimeDiffIndex(), -1);
        Child<QPushButton>(*Dialog, "OK")->click();
        QCOMPARE(Params->TimeDiff, -11);
    }

    void everyValueIsTakenOverAndSaved() {
        // Starting from the real autostart state makes ticking AutoRun a true change, which must
        // write the entry.
        Params->AutoRun = ReadAutoRun();
        Open();
        // A fixed executable path makes the Exec line of the autostart entry predictable for the
        // check at the end.
        Dialog->ExecutablePath = "/usr/bin/quorvel";
        Child<QLineEdit>(*Dialog, "Login")->setText("mallory"); // the login is never taken over
        Child<QLineEdit>(*Dialog, "Password")->setText(Ru("новый"));
        Child<QCheckBox>(*Dialog, "NoLogin")->setChecked(false);
        Child<QCheckBox>(*Dialog, "UseProxy")->setChecked(true);
        Child<QLineEdit>(*Dialog, "ProxyHost")->setText("proxy.local");
        Child<QLineEdit>(*Dialog, "ProxyPort")->setText("3128");
        Child<QCheckBox>(*Dialog, "ProxyAuth")->setChecked(true);
        Child<QLineEdit>(*Dialog, "ProxyUser")->setText(Ru("прокси"));
        Child<QLineEdit>(*Dialog, "ProxyPassword")->setText("p@ss");
        Child<QCheckBox>(*Dialog, "MinimizeToTray")->setChecked(false);
        Child<QCheckBox>(*Dialog, "AutoRun")->setChecked(true);
        Child<QCheckBox>(*Dialog, "ShowTips")->setChecked(false);
        Child<QComboBox>(*Dialog, "TimeDiff")->setCurrentIndex(5);
        Child<QCheckBox>(*Dialog, "SendImmediately")->setChecked(true);
        Child<QCheckBox>(*Dialog, "CheckMessages")->setChecked(true);
        Child<QLineEdit>(*Dialog, "CheckInterval")->setText("120");
        Child<QCheckBox>(*Dialog, "CheckComments")->setChecked(false);
        Child<QCheckBox>(*Dialog, "CheckKMail")->setChecked(false);
        Child<QCheckBox>(*Dialog, "CheckFriends")->setChecked(false);
        Child<QCheckBox>(*Dialog, "FlashIcon")->setChecked(false);
        Child<QCheckBox>(*Dialog, "KMDeleteFromServer")->setChecked(false);
        Child<QCheckBox>(*Dialog, "KMAutoAddContact")->setChecked(false);
        Child<QLineEdit>(*Dialog, "KMReadInterval")->setText("9");
        // The memo uses LF line breaks, but the saved header comes back with CR LF.
        Child<QPlainTextEdit>(*Dialog, "KMHeader")->setPlainText(Ru("Привет, <userto>!\nКак дела?"));
        Child<QPlainTextEdit>(*Dialog, "KMFooter")->setPlainText(Ru("Пока"));
        Child<QPushButton>(*Dialog, "OK")->click();
        QCOMPARE(Dialog->result(), int(QDialog::Accepted));
        QVERIFY(Dialogs::Shown().empty());

        const TMyParams saved(kLogin);
        QCOMPARE(saved.Login, std::string(kLogin));
        QCOMPARE(saved.Password, Cp("новый"));
        QCOMPARE(saved.NoLogin, false);
        QCOMPARE(saved.MinimizeToTray, false);
        QCOMPARE(saved.AutoRun, true);
        QCOMPARE(saved.ShowTips, false);
        // Index 5 gives 5 − 10 = −5.
        QCOMPARE(saved.TimeDiff, -5);
        QCOMPARE(saved.SendImmediately, true);
        QCOMPARE(saved.CheckMessages, true);
        QCOMPARE(saved.CheckInterval, 120);
        QCOMPARE(saved.CheckComments, false);
        QCOMPARE(saved.CheckKMail, false);
        QCOMPARE(saved.CheckFriends, false);
        QCOMPARE(saved.FlashIcon, false);
        QCOMPARE(saved.KMDeleteFromServer, false);
        QCOMPARE(saved.KMAutoAddContact, false);
        QCOMPARE(saved.KMReadInterval, 9);
        QCOMPARE(saved.KMHeader, Cp("Привет, <userto>!\r\nКак дела?"));
        QCOMPARE(saved.KMFooter, Cp("Пока"));
        const TGeneralParams general;
        QCOMPARE(general.UseProxy, true);
        QCOMPARE(general.ProxyHost, std::string("proxy.local"));
        QCOMPARE(general.ProxyPort, 3128);
        QCOMPARE(general.ProxyAuth, true);
        QCOMPARE(general.ProxyUser, Cp("прокси"));
        QCOMPARE(general.ProxyPassword, std::string("p@ss"));
        // The entry quotes the executable path and passes -minimize.
        QVERIFY(ReadAll(AutoRunPath()).find("Exec=\"/usr/bin/quorvel\" -minimize\n") != std::string::npos);
    }

    // With a keyring running, what the dialog saves goes there: the files hold
    // empty fields, and any later load (quorvel-cli's too) reads the passwords back.
    void passwordsGoToTheKeyringWhenOneRuns() {
        // The test needs a real keyring session, so it is skipped when the tools for one are
        // absent.
        if (!TestKeyring::Installed())
            QSKIP("gnome-keyring-daemon or dbus-daemon is not installed");
        // The keyring runs for as long as this object lives, which covers the whole test.
        TestKeyring keyring;
        Open();
        Child<QLineEdit>(*Dialog, "Password")->setText(Ru("тайна"));
        Child<QCheckBox>(*Dialog, "UseProxy")->setChecked(true);
        Child<QLineEdit>(*Dialog, "ProxyHost")->setText("proxy.local");
        Child<QLineEdit>(*Dialog, "ProxyPort")->setText("3128");
        Child<QCheckBox>(*Dialog, "ProxyAuth")->setChecked(true);
        Child<QLineEdit>(*Dialog, "ProxyUser")->setText("vera");
        Child<QLineEdit>(*Dialog, "ProxyPassword")->setText("p@ss");
        Child<QPushButton>(*Dialog, "OK")->click();
        QCOMPARE(Dialog->result(), int(QDialog::Accepted));
        {
            // While this scope lasts, loading ignores the keyring and reads the files, where the
            // password fields are empty.
            const ScopedEnv off("QUORVEL_KEYRING", "off");
            QCOMPARE(TMyParams(kLogin).Password, std::string());
            QCOMPARE(TGeneralParams().ProxyPassword, std::string());
        }
        // Once the variable is restored, a plain load gets both passwords back from the keyring.
        QCOMPARE(TMyParams(kLogin).Password, Cp("тайна"));
        QCOMPARE(TGeneralParams().ProxyPassword, std::string("p@ss"));
    }

    void untouchedDialogKeepsEveryValue() {
        Open();
        Child<QPushButton>(*Dialog, "OK")->click();
        const TMyParams saved(kLogin);
        // A login that has no files yields the default values to compare against.
        const TMyParams defaults("nobody");
        // The footer's CR LF comes back unchanged through the memo.
        QCOMPARE(saved.KMFooter, defaults.KMFooter);
        QCOMPARE(saved.KMHeader, defaults.KMHeader);
        QCOMPARE(saved.CheckInterval, defaults.CheckInterval);
        // The default 0 goes out through item 10 and comes back as 0.
        QCOMPARE(saved.TimeDiff, 0);
        QCOMPARE(TGeneralParams().ProxyPort, 0);
    }

    void spellCheckSwitchLivesInQuorvelConf() {
        QVERIFY(MakeFolders(ConfigFolder()));
        // The program conf starts with a single line and no spellcheck key.
        WriteAll(ProgramConfPath(), "service=example.org\n");
        Open();
        // With no spellcheck key in the conf, the box starts ticked.
        QVERIFY(Child<QCheckBox>(*Dialog, "SpellCheck")->isChecked());
        Child<QPushButton>(*Dialog, "OK")->click();
        // Snapshots taken after a save, so later saves can be compared byte for byte.
        const std::string userBytes = ReadAll(UserConfigPath(kLogin));
        const std::string generalBytes = ReadAll(General->FileName);
        // Saving with the switch still on leaves the program conf untouched.
        QCOMPARE(ReadAll(ProgramConfPath()), std::string("service=example.org\n"));

        // The shared checker follows the switch as soon as OK is pressed, with no reload needed.
        TSpellChecker* checker = TSpellChecker::Shared();
        QVERIFY(checker->Enabled());
        Open();
        Child<QCheckBox>(*Dialog, "SpellCheck")->setChecked(false);
        Child<QPushButton>(*Dialog, "OK")->click();
        QCOMPARE(Dialog->result(), int(QDialog::Accepted));
        // Turning the switch off appends a line and keeps the existing one.
        QCOMPARE(ReadAll(ProgramConfPath()), std::string("service=example.org\nspellcheck=0\n"));
        QVERIFY(!checker->Enabled());
        // The switch is not a setting of user.cfg or zenk.cfg: their bytes stay.
        QCOMPARE(WithoutPassword(ReadAll(UserConfigPath(kLogin))), WithoutPassword(userBytes));
        QCOMPARE(ReadAll(General->FileName), generalBytes);

        Open();
        QVERIFY(!Child<QCheckBox>(*Dialog, "SpellCheck")->isChecked());
        Child<QCheckBox>(*Dialog, "SpellCheck")->setChecked(true);
        Child<QPushButton>(*Dialog, "OK")->click();
        // SpellCheckOn reads the switch back from the program conf.
        QVERIFY(SpellCheckOn());
        QVERIFY(checker->Enabled());
    }

    // A field that is no number stops the take-over where it stands.
    void conversionErrorKeepsTheDialogOpen_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("KMReadInterval") << "KMReadInterval";
        QTest::newRow("ProxyPort") << "ProxyPort";
    }
    void conversionErrorKeepsTheDialogOpen() {
        QFETCH(QString, field);
        Open();
        Dialog->show();
        // These fields lie before and after the two numeric fields in take-over order, which shows
        // where it stopped.
        Child<QLineEdit>(*Dialog, "Password")->setText("before");
        Child<QPlainTextEdit>(*Dialog, "KMHeader")->setPlainText("header");
        Child<QLineEdit>(*Dialog, "ProxyHost")->setText("proxy.local");
        Child<QLineEdit>(*Dialog, "ProxyUser")->setText("after");
        // The text "x1" cannot be parsed as a number, so converting it raises the error.
        Dialog->findChild<QLineEdit*>(field)->setText("x1");
        Child<QPushButton>(*Dialog, "OK")->click();
        QVERIFY(Dialog->isVisible());
        // Exactly one critical box is shown, and it quotes the bad text.
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QVERIFY(LastBoxText().contains("x1"));
        QCOMPARE(Dialogs::Shown().back().Icon, QMessageBox::Critical);
        QCOMPARE(Params->Password, std::string("before"));
        const bool proxyPort = field == "ProxyPort";
        // With KMReadInterval bad, the header and proxy host stay unset; with ProxyPort bad, both
        // are taken. So the order is KMReadInterval, KMHeader, ProxyHost, ProxyPort, and ProxyUser
        // comes later.
        QCOMPARE(Params->KMHeader, proxyPort ? std::string("header") : TMyParams("nobody").KMHeader);
        QCOMPARE(General->ProxyHost, proxyPort ? std::string("proxy.local") : std::string());
        QCOMPARE(General->ProxyUser, std::string());
        // Memory is partly updated, but nothing is saved after a conversion error.
        QVERIFY(!QFile::exists(QString::fromStdString(Params->FileName)));
    }

    void unwritableSettingsFileKeepsTheDialogOpen() {
        Open();
        Dialog->show();
        // A folder where user.cfg should be: the file cannot be written.
        QVERIFY(QDir().mkpath(QString::fromStdString(Params->FileName)));
        Child<QLineEdit>(*Dialog, "Password")->setText("kept");
        Child<QPushButton>(*Dialog, "OK")->click();
        QVERIFY(Dialog->isVisible());
        // The box text begins with the write-error message.
        QVERIFY(LastBoxText().startsWith(Ru("Ошибка записи файла")));
        QCOMPARE(Params->Password, std::string("kept"));
        // The user file is saved before the general file, and a failure stops the dialog before
        // the general file is written.
        QVERIFY(!QFile::exists(QString::fromStdString(General->FileName)));
    }

    void autoRunWithUnwritableAutostartFolder() {
        // A file where the autostart folder should be.
        QVERIFY(MakeFolders(ConfigHome()));
        // A plain file where the autostart folder should be makes creating the entry fail.
        WriteAll(ConfigHome() + "/autostart", "not a folder");
        Open();
        Child<QCheckBox>(*Dialog, "AutoRun")->setChecked(true);
        Child<QPushButton>(*Dialog, "OK")->click();
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        // The box carries a fixed text and no icon, and the dialog goes on after it.
        QCOMPARE(LastBoxText(), Ru("Не удается добавить программу в автозапуск: нет доступа к реестру"));
        QCOMPARE(Dialogs::Shown().back().Icon, QMessageBox::NoIcon);
        // The dialog goes on: the setting follows the box, both files are saved, it closes.
        QVERIFY(Params->AutoRun);
        QVERIFY(!Dialog->isVisible());
        QCOMPARE(Dialog->result(), int(QDialog::Accepted));
        QVERIFY(QFile::exists(QString::fromStdString(Params->FileName)));
        QVERIFY(QFile::exists(QString::fromStdString(General->FileName)));
    }

    void autoRunOffRemovesTheEntry() {
        // The entry is written before Params is rebuilt, so the constructor reads AutoRun as true
        // from it.
        WriteAutoRun("/usr/bin/quorvel");
        Params = std::make_unique<TMyParams>(kLogin);
        Params->Login = kLogin;
        QVERIFY(Params->AutoRun);
        Open();
        QVERIFY(Child<QCheckBox>(*Dialog, "AutoRun")->isChecked());
        Child<QCheckBox>(*Dialog, "AutoRun")->setChecked(false);
        Child<QPushButton>(*Dialog, "OK")->click();
        QVERIFY(Dialogs::Shown().empty());
        // With the box unticked, the entry is removed and no box is shown.
        QVERIFY(!ReadAutoRun());
        QVERIFY(!Params->AutoRun);
    }

    void autoRunOffFailureShowsItsMessage() {
        // A folder in the entry's place cannot be removed as a file.
        QVERIFY(MakeFolders(AutoRunPath() + "/inside"));
        Params->AutoRun = true;
        Open();
        Child<QCheckBox>(*Dialog, "AutoRun")->setChecked(false);
        Child<QPushButton>(*Dialog, "OK")->click();
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        const QString prefix = Ru("Не удается удалить программу из автозапуска: ");
        // The message is the fixed prefix followed by the reason, so it must be longer than the
        // prefix alone.
        QVERIFY2(LastBoxText().startsWith(prefix) && LastBoxText().size() > prefix.size(), qPrintable(LastBoxText()));
        // Even though removal failed, the setting follows the box.
        QVERIFY(!Params->AutoRun);
        QCOMPARE(Dialog->result(), int(QDialog::Accepted));
    }

    void modifiedMemoAsksBeforeClosing_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("No") << int(QMessageBox::No) << false;
    }
    void modifiedMemoAsksBeforeClosing() {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        Open();
        Dialog->show();
        // Typing by keys counts as a user edit, which marks the memo as modified.
        QTest::keyClicks(Child<QPlainTextEdit>(*Dialog, "FriendListMemo"), "boris");
        // Overrides the automatic answer for the next box only.
        Dialogs::SetNextAnswer(answer);
        Child<QPushButton>(*Dialog, "Button1")->click();
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(LastBoxText(),
                 Ru("Изменения в списке друзей не переданы \nна сервер и не будут сохранены. \nЗакрыть окно?"));
        QCOMPARE(Dialogs::Shown().back().Icon, QMessageBox::Warning);
        // Yes closes the dialog; No keeps it open.
        QCOMPARE(Dialog->isVisible(), !closed);
    }

    void emptyMemoAsksBeforeSending() {
        Open();
        // Cancel declines, so no sending starts.
        Dialogs::SetNextAnswer(QMessageBox::Cancel);
        Child<QPushButton>(*Dialog, "FriendsToServer")->click();
        QCOMPARE(LastBoxText(), Ru("Вы действительно хотите удалить \nвсех друзей из списка?"));
        QVERIFY(Dialog->FriendsIdle); // nothing started
    }

    // The friend list through the dialog, against the reference service.
    void friendListThroughTheService() {
        // Seeds the reference service and points the host address at it. Every exchange below goes
        // to that service.
        PhpService service;
        service.Seed();
        SetServiceHost(service.HostPort());
        // Only the dialog's fields hold the right password.
        Params->Password = "stale";
        Params->Friends.AddCopy({"old", 1, 0, 0});
        Open();
        Dialog->show();
        Child<QLineEdit>(*Dialog, "Password")->setText("anna");

        Child<QPushButton>(*Dialog, "FriendsFromServer")->click();
        // FriendsIdle is already false when click() returns, so the exchange has started.
        QVERIFY(!Dialog->FriendsIdle);
        // A reject while the exchange runs is ignored.
        Dialog->reject(); // no closing while the exchange runs
        QVERIFY(Dialog->isVisible());
        // A second click while busy is ignored.
        Child<QPushButton>(*Dialog, "FriendsFromServer")->click(); // a second exchange does not start
        // Processes events for up to 30 s until the exchange finishes.
        QTRY_VERIFY_WITH_TIMEOUT(Dialog->FriendsIdle, 30000);
        QCOMPARE(Child<QPlainTextEdit>(*Dialog, "FriendListMemo")->toPlainText(), QString("boris\nvera"));
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(Names(Params->Friends), QStringList({"boris", "vera"}));
        // The friends fetched from the service carry ids that the service assigned.
        QVERIFY(Params->Friends[0].Id != 0);
        QVERIFY(Child<TMyProgress>(*Dialog, "FriendsProgress")->isHidden());

        // Send a new list: the service's answer replaces the memo.
        Child<QPlainTextEdit>(*Dialog, "FriendListMemo")->setPlainText("vera");
        Child<QPushButton>(*Dialog, "FriendsToServer")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Dialog->FriendsIdle, 30000);
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(Child<QPlainTextEdit>(*Dialog, "FriendListMemo")->toPlainText(), QString("vera"));
        QCOMPARE(Names(Params->Friends), QStringList({"vera"}));

        // A failed exchange shows its error; the memo shows the list in memory again.
        Child<QLineEdit>(*Dialog, "Password")->setText("wrong");
        Child<QPlainTextEdit>(*Dialog, "FriendListMemo")->setPlainText("boris");
        Child<QPushButton>(*Dialog, "FriendsToServer")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Dialog->FriendsIdle, 30000);
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(Dialogs::Shown().back().Caption, Ru("Ошибка"));
        // The memo is refilled from Params->Friends, which the failed exchange did not change.
        QCOMPARE(Child<QPlainTextEdit>(*Dialog, "FriendListMemo")->toPlainText(), QString("vera"));
        QCOMPARE(Names(Params->Friends), QStringList({"vera"}));

        // The refilled memo counts as unmodified: closing asks nothing.
        Child<QPushButton>(*Dialog, "Button1")->click();
        QVERIFY(!Dialog->isVisible());
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
    }

private:
    // Building a new dialog destroys the previous one, so a test may call Open() repeatedly, as
    // the spell-check test does.
    void Open() { Dialog = std::make_unique<TParamsWin>(TheHost, *Params, *General); }
    // Shows the dialog and waits until it is the active window, so focus checks work.
    void ShowActive() {
        Dialog->show();
        QApplication::setActiveWindow(Dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(Dialog.get()));
    }

    // Deleted with the test object, which removes every file the tests wrote.
    QTemporaryDir Home;
    // Shared by all tests. Its pause is set to 0 once, in initTestCase().
    QtHost TheHost;
    std::unique_ptr<TMyParams> Params;
    std::unique_ptr<TGeneralParams> General;
    std::unique_ptr<TParamsWin> Dialog;
};

// Creates the QApplication and runs each private slot in order, feeding it the rows of its _data
// function.
QTEST_MAIN(ParamsWinTest)
#include "paramswin_test.moc"
