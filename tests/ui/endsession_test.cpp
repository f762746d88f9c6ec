// The program ended without the user's answer (SIGTERM, the end of the desktop
// session): the window raises SIGTERM to itself through the handlers the program
// installs, with each editor open and text typed, and the files on disk must
// hold what was typed once the window has closed, within 5 seconds.

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/recovery/recovery.h"
#include "core/settings/params.h"
#include "core/storage/paths.h"
#include "support/fakeserver.h"
#include "support/filesizelimit.h"
#include "support/tempdir.h"
#include "support/uidialogs.h"
#include "support/uihome.h"
#include "support/uiwindow.h"
#include "ui/app/checkcycle.h"
#include "ui/app/endsignals.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/entries/entriestab.h"
#include "ui/entries/newpost.h"
#include "ui/mail/kmailletter.h"
#include "ui/settings/paramswin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <csignal>
#include <functional>
#include <memory>

namespace {

constexpr int EndLimitMs = 5000;

// Typing as a user does, into the focused control: one key event per character
// (QTest::keyClicks takes Latin-1 only).
void Type(QWidget* control, const QString& text) {
    control->setFocus();
    // The letter editor puts its templates in at the first focus: let that happen first.
    QCoreApplication::processEvents();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &release);
    }
}

} // namespace

class EndSessionTest : public QObject {
    Q_OBJECT

private:
    WindowTestHome Test;
    std::string SavedHost;

    // A window logged in as anna, ended by the program's own signal handlers.
    std::unique_ptr<TZenkWin> NewWindow() {
        auto window = NewTestWindow();
        TEndSignals::Install(window->Closing());
        window->show();
        return window;
    }

    // Raises SIGTERM from inside the open modal window (once it is up), runs
    // open (which opens it and returns when it closed) and waits for the
    // window to close. Returns the milliseconds from the signal to the close.
    static qint64 TermWhileOpen(TZenkWin& window, const std::function<void()>& open,
                                const std::function<void(QWidget*)>& type) {
        QSignalSpy closed(&window, &TZenkWin::Closed);
        QElapsedTimer clock;
        WhenModal<QWidget>([&](QWidget* modal) {
            type(modal);
            clock.start();
            ::raise(SIGTERM);
        });
        open();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, EndLimitMs + 2000); }();
        return clock.isValid() ? clock.elapsed() : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(Test.Start());
        SavedHost = ServiceHost();
    }
    void init() { WindowTestHome::Reset(); }
    void cleanup() {
        Dialogs::SetAutoAnswer(true);
        SetServiceHost(SavedHost);
    }

    void entryEditorIsTakenOver_data() {
        QTest::addColumn<bool>("stored"); // an entry exists and is opened for editing
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("keptTitle");
        QTest::addColumn<QString>("keptText");
        QTest::newRow("new entry") << false << Ru("Заголовок") << Ru("Текст записи") << 1 << Ru("Заголовок")
                                   << Ru("Текст записи");
        QTest::newRow("untouched new editor") << false << ""
                                              << "" << 0 << ""
                                              << "";
        QTest::newRow("edited entry") << true << " 2" << Ru(" и ещё") << 1 << Ru("старый 2")
                                      << Ru("старый текст и ещё");
    }
    void entryEditorIsTakenOver() {
        QFETCH(bool, stored);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, keptTitle);
        QFETCH(QString, keptText);
        QVERIFY(WriteProfile("anna"));
        std::int32_t id = 0;
        if (stored) {
            TPostList posts("anna");
            TPost entry;
            entry.Title = FromQt(Ru("старый"));
            entry.Text = FromQt(Ru("старый текст"));
            id = posts.Add(entry)->Id;
            posts.Save();
        }
        auto window = NewWindow();
        auto* tab = Named<TEntriesTab>(window.get(), "RecordsSheet");
        const qint64 took = TermWhileOpen(
            *window,
            [&] {
                if (stored)
                    tab->OpenEditor(id);
                else
                    ActionOf(*window, "ANewPost")->trigger();
            },
            [&](QWidget* modal) {
                QVERIFY(qobject_cast<TWinNewPost*>(modal));
                auto* titleEdit = Named<QLineEdit>(modal, "Title");
                titleEdit->end(false);
                Type(titleEdit, title);
                auto* editor = Named<QTextEdit>(modal, "Editor");
                editor->moveCursor(QTextCursor::End);
                Type(editor, text);
            });
        QVERIFY2(took >= 0 && took < EndLimitMs, qPrintable(QString::number(took)));
        QVERIFY(!window->LoggedIn());
        QVERIFY(Dialogs::Shown().empty());

        TPostList posts("anna");
        posts.Load();
        QCOMPARE(posts.Count(), count);
        if (count == 1) {
            const TPost& entry = *posts.begin();
            QCOMPARE(ToQt(entry.Title), keptTitle);
            QCOMPARE(ToQt(entry.Text), keptText);
            QVERIFY(!entry.Sending);
        }
    }

    void letterEditorIsSavedUnsent_data() {
        QTest::addColumn<bool>("boxOpen"); // the editor's own question is up at the signal
        QTest::newRow("editing") << false;
        QTest::newRow("question open") << true;
    }
    void letterEditorIsSavedUnsent() {
        QFETCH(bool, boxOpen);
        QVERIFY(WriteProfile("anna"));
        auto window = NewWindow();
        ShowSheet(*window, "KMailSheet");
        // A real box this time, shown and waiting for a person.
        Dialogs::SetAutoAnswer(false);
        QSignalSpy closed(window.get(), &TZenkWin::Closed);
        QElapsedTimer clock;
        bool asked = false;
        WhenModal<TKMailLetterWin>([&](TKMailLetterWin* editor) {
            Type(Named<QComboBox>(editor, "UserTo")->lineEdit(), "boris");
            Type(Named<QPlainTextEdit>(editor, "Message"), Ru("Письмо, которое не должно пропасть"));
            if (boxOpen) {
                WhenModal<QMessageBox>([&](QMessageBox* box) {
                    asked = box->text() == Ru("Письмо было изменено. Сохранить его?");
                    clock.start();
                    ::raise(SIGTERM);
                });
                QTimer::singleShot(0, editor, [editor] { editor->reject(); });
            } else {
                clock.start();
                ::raise(SIGTERM);
            }
        });
        ActionOf(*window, "KMLetterNew")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, EndLimitMs + 2000);
        QVERIFY(clock.isValid());
        QCOMPARE(asked, boxOpen);
        QVERIFY2(clock.elapsed() < EndLimitMs, qPrintable(QString::number(clock.elapsed())));

        TKMailBox box("anna");
        box.Load();
        QCOMPARE(box.Outbox.Count(), 1);
        const TLetter& letter = *box.Outbox[0];
        QCOMPARE(letter.To, std::string("boris"));
        QVERIFY(ToQt(letter.Text).contains(Ru("Письмо, которое не должно пропасть")));
        QCOMPARE(letter.SaveOnly, std::uint8_t(1));
        QCOMPARE(box.Sent.Count(), 0);
    }

    // A full disk at the end: the take-over cannot store, so what was typed
    // stays in the editor's recovery file for the next start, and the program
    // reports that it could not save (the exit status follows SaveFailed).
    void fullDiskKeepsTheRecoveryFile_data() {
        QTest::addColumn<bool>("letter");
        QTest::newRow("entry editor") << false;
        QTest::newRow("letter editor") << true;
    }
    void fullDiskKeepsTheRecoveryFile() {
        QFETCH(bool, letter);
        QVERIFY(WriteProfile("anna"));
        // Stores larger than the disk takes from now on.
        constexpr rlim_t kDisk = 16 * 1024;
        const std::string bulk(6000, 'b');
        {
            TPostList posts("anna");
            TKMailBox box("anna");
            for (int i = 0; i < 4; ++i) {
                TPost entry;
                entry.Text = bulk;
                posts.Add(entry);
                TLetter old;
                old.Text = bulk;
                box.Sent.Add(old);
            }
            posts.Save();
            box.Save();
        }
        const std::string postsBefore = ReadAll(UserFolder("anna") + "/user.bin");
        const std::string mailBefore = ReadAll(UserFolder("anna") + "/kmail.bin");
        auto window = NewWindow();
        QVERIFY(window->LoggedIn());
        FileSizeLimit full(kDisk);
        if (!full.Ok)
            QSKIP("the file size limit cannot be set here");
        const QString typed = Ru("Текст, которому негде лечь");
        const qint64 took = TermWhileOpen(
            *window, [&] { ActionOf(*window, letter ? "KMLetterNew" : "ANewPost")->trigger(); },
            [&](QWidget* modal) {
                if (letter) {
                    Type(Named<QComboBox>(modal, "UserTo")->lineEdit(), "boris");
                    Type(Named<QPlainTextEdit>(modal, "Message"), typed);
                } else {
                    Type(Named<QTextEdit>(modal, "Editor"), typed);
                }
            });
        QVERIFY2(took >= 0 && took < EndLimitMs, qPrintable(QString::number(took)));
        QVERIFY(!window->LoggedIn());
        QVERIFY(window->Closing().SaveFailed());
        // The stores are as they were; the text is in a recovery file.
        QVERIFY(ReadAll(UserFolder("anna") + "/user.bin") == postsBefore);
        QVERIFY(ReadAll(UserFolder("anna") + "/kmail.bin") == mailBefore);
        const TRecoveryScan scan = FindRecoveries(UserFolder("anna"));
        QCOMPARE(scan.Found.size(), std::size_t(1));
        QVERIFY2(ToQt(scan.Found[0].Content.Text).contains(typed), scan.Found[0].Content.Text.c_str());
        QCOMPARE(int(scan.Found[0].Content.Kind), int(letter ? TRecovery::rkLetter : TRecovery::rkEntry));
    }

    void settingsDialogClosesAsByCancel_data() {
        QTest::addColumn<bool>("exchange"); // the friend list is being fetched and the service stalls
        QTest::newRow("edited") << false;
        QTest::newRow("friend list exchange stalled") << true;
    }
    void settingsDialogClosesAsByCancel() {
        QFETCH(bool, exchange);
        QVERIFY(WriteProfile("anna", WithPassword("secret")));
        FakeServer server("", FakeServer::Mode::NeverAnswer);
        SetServiceHost(server.HostPort());
        auto window = NewWindow();
        Dialogs::SetAutoAnswer(false);
        const qint64 took = TermWhileOpen(
            *window, [&] { ActionOf(*window, "ASettings")->trigger(); },
            [&](QWidget* modal) {
                QVERIFY(qobject_cast<TParamsWin*>(modal));
                Named<QCheckBox>(modal, "MinimizeToTray")->toggle();
                Type(Named<QPlainTextEdit>(modal, "FriendListMemo"), "boris");
                if (exchange) {
                    Named<QPushButton>(modal, "FriendsFromServer")->click();
                    QTRY_VERIFY_WITH_TIMEOUT(server.Connections() == 1, 10000);
                }
            });
        QVERIFY2(took >= 0 && took < EndLimitMs, qPrintable(QString::number(took)));
        QCOMPARE(server.Connections(), exchange ? 1 : 0);
        // Nothing of the dialog was taken over.
        const TMyParams saved("anna");
        QCOMPARE(saved.MinimizeToTray, TMyParams("nobody").MinimizeToTray);
        QVERIFY(saved.Friends.Items.empty());
    }

    void stalledExchangeIsCutShort() {
        QVERIFY(WriteProfile("anna", WithPassword("secret")));
        FakeServer server("", FakeServer::Mode::NeverAnswer);
        SetServiceHost(server.HostPort());
        auto window = NewWindow();
        window->Checks().StartCheck(ckComments | ckKMail);
        QCOMPARE(window->RunningThreads(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(server.Connections() == 1, 10000);

        QSignalSpy closed(window.get(), &TZenkWin::Closed);
        QElapsedTimer clock;
        clock.start();
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, EndLimitMs + 2000);
        QVERIFY2(clock.elapsed() < EndLimitMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(window->RunningThreads(), 0);
        QVERIFY(!window->LoggedIn());
        // The check failed as a whole: nothing was asked after the stalled request.
        QCOMPARE(server.Connections(), 1);
        TGeneralParams general;
        QCOMPARE(general.LastUser, std::string("anna"));
    }
};

QTEST_MAIN(EndSessionTest)
#include "endsession_test.moc"
