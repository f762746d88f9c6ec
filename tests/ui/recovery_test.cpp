// Typed work survives a crash: open editors keep a recovery file that the next
// login offers back. And zenk.cfg has one writer at a time, so the window and
// quorvel-cli never undo each other's changes to the users.

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/recovery/recovery.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"
#include "support/filesizelimit.h"
#include "support/tempdir.h"
#include "support/uidialogs.h"
#include "support/uihome.h"
#include "support/uiwindow.h"
#include "ui/app/mainform.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/recoverykeeper.h"
#include "ui/entries/newpost.h"
#include "ui/mail/kmailletter.h"
#include "ui/mail/mailcommon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#ifndef QUORVEL_CLI_PATH
#error "QUORVEL_CLI_PATH must name the quorvel-cli binary"
#endif

namespace {

// The argument that makes this program the typing child of steadyTypingSurvivesSigkill.
constexpr const char* kTypingChild = "--typing-child";
constexpr int kTypingStepMs = 200;
// The longest a change waits for the disk while typing goes on.
constexpr int kMaxWaitMs = 10000;

std::vector<std::string> RecoveryFiles(const std::string& login) {
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(UserFolder(login))).entryList(QDir::Files | QDir::Hidden))
        if (IsRecoveryFileName(name.toStdString()))
            names.push_back(UserFolder(login) + "/" + name.toStdString());
    return names;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Written as the editor writes codes back, so a round trip gives the same bytes.
const char* const kCodes = "plain [B]bold[/B] [I]it[/I] [U]under[/U] end\r\n[B][I]both[/B][/I]";

// What a restored entry editor showed.
struct ShownEntry {
    QString Title, AttachName, Music;
    std::string Codes;
    bool Private = false, NotSend = false, NoComments = false, AttachFile = false, EditMode = false;
};

ShownEntry ReadEntry(TWinNewPost* editor) {
    ShownEntry shown;
    shown.Title = Named<QLineEdit>(editor, "Title")->text();
    shown.Codes = editor->EditorToCodes();
    shown.Private = Named<QCheckBox>(editor, "Private")->isChecked();
    shown.NotSend = Named<QCheckBox>(editor, "NotSend")->isChecked();
    shown.NoComments = Named<QCheckBox>(editor, "NoComments")->isChecked();
    shown.AttachFile = Named<QCheckBox>(editor, "AttachFile")->isChecked();
    shown.AttachName = Named<QLineEdit>(editor, "AttachName")->text();
    shown.Music = Named<QLineEdit>(editor, "CurrentMusic")->text();
    shown.EditMode = editor->EditMode;
    return shown;
}

// Stores one entry of anna's, titled "old" with the text "old text"; its Id.
std::int32_t StoreOldEntry() {
    TPostList posts("anna");
    TPost post;
    post.Title = "old";
    post.Text = "old text";
    const std::int32_t id = posts.Add(post)->Id;
    posts.Save();
    return id;
}

// A window logged in as anna (nothing to offer) with a new entry editor of
// hers shown; the editor goes first.
struct EntryEditorOpen {
    std::unique_ptr<TZenkWin> Window;
    std::unique_ptr<TWinNewPost> Editor;
};

EntryEditorOpen OpenEntryEditor() {
    EntryEditorOpen open;
    open.Window = NewTestWindow();
    QCoreApplication::processEvents(); // the offer, had there been files
    TUserSession& session = open.Window->Session();
    open.Editor =
        std::make_unique<TWinNewPost>(open.Window.get(), *session.PostList, *session.MyParams, open.Window->Host());
    open.Editor->show();
    return open;
}

// "Написать письмо" in window: text for boris, kept with "Сохранить без отправки".
void WriteSavedLetter(TZenkWin& window, const char* text) {
    WhenModal<TKMailLetterWin>([text](TKMailLetterWin* editor) {
        Named<QComboBox>(editor, "UserTo")->setEditText(QStringLiteral("boris"));
        editor->MessageEnter();
        Named<QPlainTextEdit>(editor, "Message")->setPlainText(QString::fromLatin1(text));
        Named<QToolButton>(editor, "SaveButton")->click();
    });
    ActionOf(window, "KMLetterNew")->trigger();
}

} // namespace

class RecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(Home.Start());
        TRecoveryKeeper::DelayMs = 20;
    }
    void init() {
        WindowTestHome::Reset();
        TRecoveryKeeper::DelayMs = 20;
        TRecoveryKeeper::MaxDelayMs = kMaxWaitMs;
    }
    void cleanup() { Dialogs::SetAutoAnswer(true); }

    // A new entry typed and then lost with the process: the next login brings
    // back text, styles, title, attachment and flags, and "Готово" stores them.
    void crashedEntryComesBack() {
        QVERIFY(WriteProfile("anna"));
        const QString title = QStringLiteral("<b>Title</b>\nline two");
        {
            auto window = NewTestWindow();
            QVERIFY(window->LoggedIn());
            QVERIFY(Dialogs::Shown().empty());
            TUserSession& session = window->Session();
            auto* editor = new TWinNewPost(window.get(), *session.PostList, *session.MyParams, window->Host());
            Named<QLineEdit>(editor, "Title")->setText(title);
            editor->CodesToEditor(kCodes);
            Named<QCheckBox>(editor, "Private")->setChecked(true);
            Named<QCheckBox>(editor, "NoComments")->setChecked(true);
            Named<QCheckBox>(editor, "AttachFile")->setChecked(true);
            Named<QLineEdit>(editor, "AttachName")->setText(QStringLiteral("/tmp/picture.jpg"));
            Named<QLineEdit>(editor, "CurrentMusic")->setText(Ru("Группа - Песня"));
            QTRY_VERIFY(!editor->RecoveryPath().empty());
            QTRY_COMPARE(LoadRecovery(editor->RecoveryPath()).CurrentMusic, Cp("Группа - Песня"));
            // As a kill leaves it: the window never closes.
            delete editor;
            QCOMPARE(RecoveryFiles("anna").size(), std::size_t(1));
            window->Users().Discard();
        }
        const std::string path = RecoveryFiles("anna").front();
        Dialogs::ClearShown();
        Dialogs::SetNextAnswer(QMessageBox::Yes);
        bool seen = false;
        ShownEntry shown;
        WhenModal<TWinNewPost>([&](TWinNewPost* editor) {
            seen = true;
            shown = ReadEntry(editor);
            // Stored now; the attachment does not exist, so it is not attached.
            Named<QCheckBox>(editor, "AttachFile")->setChecked(false);
            Named<QPushButton>(editor, "Apply")->click();
        });
        auto window = NewTestWindow();
        QTRY_VERIFY(seen);
        QCOMPARE(shown.Title, title);
        QCOMPARE(QString::fromStdString(shown.Codes), QString::fromLatin1(kCodes));
        QVERIFY(shown.Private && !shown.NotSend && shown.NoComments && shown.AttachFile);
        QCOMPARE(shown.AttachName, QStringLiteral("/tmp/picture.jpg"));
        QCOMPARE(shown.Music, Ru("Группа - Песня"));
        QTRY_COMPARE(window->Session().PostList->Count(), 1);
        const TPost& stored = *window->Session().PostList->begin();
        QCOMPARE(stored.Text, std::string(kCodes));
        QCOMPARE(ToQt(stored.Title), title);
        QVERIFY(stored.Private && stored.NoComments && !stored.NotSend);
        QVERIFY(!Exists(path));
        // The offer named the entry by its title, as plain text on one line.
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        const QString offer = Dialogs::Shown().front().Text;
        QVERIFY2(offer.startsWith(Ru("Найдены несохранённые записи")), qPrintable(offer));
        QVERIFY2(offer.contains(QStringLiteral("<b>Title</b> line two")), qPrintable(offer));
    }

    // Editing a stored entry: the recovery names it, and restoring edits that
    // entry again instead of making a second one.
    void crashedEditOfAStoredEntryEditsItAgain() {
        QVERIFY(WriteProfile("anna"));
        const std::int32_t id = StoreOldEntry();
        {
            auto window = NewTestWindow();
            QTRY_VERIFY(Dialogs::Shown().empty());
            TUserSession& session = window->Session();
            auto* editor = new TWinNewPost(window.get(), *session.PostList, session.PostList->Find(id),
                                           *session.MyParams, window->Host());
            editor->CodesToEditor("new [U]text[/U]");
            QTRY_VERIFY(!editor->RecoveryPath().empty());
            QCOMPARE(LoadRecovery(editor->RecoveryPath()).PostId, id);
            delete editor;
            window->Users().Discard();
        }
        Dialogs::SetNextAnswer(QMessageBox::Yes);
        ShownEntry shown;
        WhenModal<TWinNewPost>([&](TWinNewPost* editor) {
            shown = ReadEntry(editor);
            Named<QPushButton>(editor, "Apply")->click();
        });
        auto window = NewTestWindow();
        QTRY_VERIFY(RecoveryFiles("anna").empty());
        QVERIFY(shown.EditMode);
        QCOMPARE(window->Session().PostList->Count(), 1);
        QCOMPARE(window->Session().PostList->begin()->Text, std::string("new [U]text[/U]"));
        QCOMPARE(window->Session().PostList->begin()->Title, std::string("old"));
    }

    // A letter being edited in Outbox: recipient, subject, text and which letter
    // come back; saving it changes that letter, nothing is added.
    void crashedLetterComesBack() {
        QVERIFY(WriteProfile("anna"));
        {
            TKMailBox box("anna");
            TLetter letter;
            letter.From = "anna";
            letter.To = "boris";
            letter.Title = "first";
            letter.Text = "first text";
            box.Outbox.Add(letter);
            TLetter other = letter;
            other.Title = "second";
            other.Time += 1;
            box.Outbox.Add(other);
            box.Save();
        }
        const QString text = Ru("Привет,\nэто <i>не</i> разметка");
        {
            auto window = NewTestWindow();
            QTRY_VERIFY(Dialogs::Shown().empty());
            TUserSession& session = window->Session();
            auto* editor = new TKMailLetterWin(*session.KMailBox, *session.MyParams, true, session.KMailBox->Outbox[1],
                                               window.get());
            Named<QComboBox>(editor, "UserTo")->setEditText(QStringLiteral("vera"));
            Named<QComboBox>(editor, "Title")->setEditText(Ru("Тема"));
            Named<QPlainTextEdit>(editor, "Message")->setPlainText(text);
            QTRY_VERIFY(!editor->RecoveryPath().empty());
            QTRY_COMPARE(LoadRecovery(editor->RecoveryPath()).Text, LetterTextFromQt(text));
            const TRecovery kept = LoadRecovery(editor->RecoveryPath());
            QCOMPARE(kept.OutboxIndex, 1);
            delete editor;
            window->Users().Discard();
        }
        Dialogs::ClearShown();
        Dialogs::SetNextAnswer(QMessageBox::Yes);
        bool seen = false;
        std::string to, subject;
        QString message;
        WhenModal<TKMailLetterWin>([&](TKMailLetterWin* editor) {
            seen = true;
            to = editor->ToText();
            subject = editor->TitleText();
            message = Named<QPlainTextEdit>(editor, "Message")->toPlainText();
            Named<QToolButton>(editor, "SaveButton")->click();
        });
        auto window = NewTestWindow();
        QTRY_VERIFY(seen);
        QCOMPARE(to, std::string("vera"));
        QCOMPARE(subject, Cp("Тема"));
        QCOMPARE(message, text);
        QTRY_VERIFY(RecoveryFiles("anna").empty());
        const TLetterList& outbox = window->Session().KMailBox->Outbox;
        QCOMPARE(outbox.Count(), 2);
        QCOMPARE(outbox[0]->Title, std::string("first"));
        QCOMPARE(outbox[1]->To, std::string("vera"));
        QCOMPARE(outbox[1]->Text, LetterTextFromQt(text));
        QCOMPARE(int(outbox[1]->SaveOnly), 1);
        QVERIFY(Dialogs::Shown().front().Text.contains(Ru("Письмо для vera: Тема")));
    }

    // "Нет" discards; a damaged file is reported once and never blocks the login.
    void discardAndDamagedFiles() {
        QVERIFY(WriteProfile("anna"));
        TRecovery entry;
        entry.Title = "lost";
        const std::string good = NewRecoveryPath(UserFolder("anna"));
        SaveRecovery(good, entry);
        const std::string damaged = UserFolder("anna") + "/recovery-0-0.bin";
        QFile file(QString::fromStdString(damaged));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Vorlinex");
        file.close();

        Dialogs::SetNextAnswer(QMessageBox::Ok);
        Dialogs::SetNextAnswer(QMessageBox::No);
        {
            auto window = NewTestWindow();
            QVERIFY(window->LoggedIn());
            QTRY_COMPARE(Dialogs::Shown().size(), std::size_t(2));
            QVERIFY(Dialogs::Shown()[0].Text.contains(QString::fromStdString(damaged)));
            QVERIFY(Dialogs::Shown()[1].Text.contains(QStringLiteral("lost")));
            QVERIFY(!Exists(good));
            QVERIFY(Exists(damaged + ".damaged"));
            QCOMPARE(window->Session().PostList->Count(), 0);
            window->Users().Discard();
        }
        Dialogs::ClearShown();
        auto window = NewTestWindow();
        QVERIFY(window->LoggedIn());
        QTest::qWait(50);
        QVERIFY(Dialogs::Shown().empty());
    }

    // Every way of closing the editor removes its recovery file.
    void closingRemovesTheFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Готово") << QStringLiteral("Apply");
        QTest::newRow("Отмена") << QStringLiteral("Button2");
        QTest::newRow("close box") << QString();
    }
    void closingRemovesTheFile() {
        QFETCH(QString, how);
        QVERIFY(WriteProfile("anna"));
        const EntryEditorOpen open = OpenEntryEditor();
        QVERIFY(Dialogs::Shown().empty());
        TWinNewPost& editor = *open.Editor;
        editor.CodesToEditor("text");
        QTRY_VERIFY(!editor.RecoveryPath().empty());
        const std::string path = editor.RecoveryPath();
        QTRY_VERIFY(Exists(path));
        // Leaving with changes asks first; "Нет" drops them.
        if (how != "Apply")
            Dialogs::SetNextAnswer(QMessageBox::No);
        if (how.isEmpty())
            editor.close();
        else
            Named<QPushButton>(&editor, how.toLatin1().constData())->click();
        QVERIFY(!editor.isVisible());
        QVERIFY(!Exists(path));
        // A change after closing writes nothing again.
        editor.CodesToEditor("more");
        QTest::qWait(60);
        QVERIFY(RecoveryFiles("anna").empty());
    }

    // The letter editor: "Нет" to the close question removes it; a letter handed
    // over keeps it until the caller has written it.
    void closingTheLetterRemovesTheFile() {
        QVERIFY(WriteProfile("anna"));
        auto window = NewTestWindow();
        QTRY_VERIFY(Dialogs::Shown().empty());
        TUserSession& session = window->Session();
        for (const bool send : {true, false}) {
            TKMailLetterWin editor(*session.KMailBox, *session.MyParams, false, nullptr, window.get());
            editor.show();
            Named<QComboBox>(&editor, "UserTo")->setEditText(QStringLiteral("boris"));
            editor.MessageEnter(); // the templates go in first, as at the focus
            QTest::keyClicks(Named<QPlainTextEdit>(&editor, "Message"), QStringLiteral("typed"));
            QTRY_VERIFY(!editor.RecoveryPath().empty());
            const std::string path = editor.RecoveryPath();
            QTRY_VERIFY(Exists(path));
            QCOMPARE(LoadRecovery(path).To, std::string("boris"));
            if (send) {
                Named<QToolButton>(&editor, "SendButton")->click();
                QVERIFY(Exists(path));
                editor.Stored();
            } else {
                Dialogs::SetNextAnswer(QMessageBox::No);
                editor.close();
                QCOMPARE(ShownTexts().size(), 1);
            }
            QVERIFY(!editor.isVisible());
            QVERIFY(!Exists(path));
        }
    }

    // Typing that never pauses for the pause delay is still written within the
    // longest wait, and the file follows the text from then on.
    void steadyTypingIsCheckpointed() {
        QVERIFY(WriteProfile("anna"));
        TRecoveryKeeper::DelayMs = 300;
        TRecoveryKeeper::MaxDelayMs = 1000;
        const EntryEditorOpen open = OpenEntryEditor();
        TWinNewPost& editor = *open.Editor;
        auto* text = Named<QTextEdit>(&editor, "Editor");
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> typedAt; // when each character went in
        std::size_t worstBehind = 0;
        while (clock.elapsed() < 3500) {
            QTest::keyClicks(text, QStringLiteral("x"));
            typedAt.push_back(clock.elapsed());
            QTest::qWait(100);
            const qint64 now = clock.elapsed();
            if (now < 1400)
                continue;
            // What was typed more than the longest wait (and a margin) ago is on disk.
            const auto due = static_cast<std::size_t>(
                std::count_if(typedAt.begin(), typedAt.end(), [now](qint64 at) { return at < now - 1400; }));
            const std::size_t kept = editor.RecoveryPath().empty() || !Exists(editor.RecoveryPath())
                                         ? 0
                                         : LoadRecovery(editor.RecoveryPath()).Text.size();
            QVERIFY2(kept >= due,
                     qPrintable(QStringLiteral("%1 ms: %2 of %3 characters on disk").arg(now).arg(kept).arg(due)));
            worstBehind = std::max(worstBehind, typedAt.size() - kept);
        }
        // And once typing pauses, the rest follows within the pause delay.
        QTRY_COMPARE_WITH_TIMEOUT(LoadRecovery(editor.RecoveryPath()).Text.size(), typedAt.size(), 1000);
        qInfo("characters typed %zu, at most %zu not yet on disk", typedAt.size(), worstBehind);
        Dialogs::SetNextAnswer(QMessageBox::No);
        editor.reject();
    }

    // The real program's delays, in a process of its own that types without a
    // pause and is killed with SIGKILL: what was typed up to the longest wait
    // before the kill is in the recovery file the next login finds.
    void steadyTypingSurvivesSigkill() {
        QVERIFY(WriteProfile("anna"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kTypingChild)});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("typing"));
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(12500);
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const qint64 typedFor = clock.elapsed();

        const std::vector<std::string> files = RecoveryFiles("anna");
        QCOMPARE(files.size(), std::size_t(1));
        const std::string kept = LoadRecovery(files.front()).Text;
        // One character each kTypingStepMs: everything typed up to the longest
        // wait, less two seconds of slack for a loaded machine.
        const auto due = static_cast<std::size_t>((kMaxWaitMs - 2000) / kTypingStepMs);
        QVERIFY2(kept.size() >= due,
                 qPrintable(QStringLiteral("%1 characters kept after %2 ms of typing").arg(kept.size()).arg(typedFor)));
        QCOMPARE(kept, std::string(kept.size(), 'x'));
    }

    // A recovery file that cannot be written is said in the editor, not only on
    // stderr, and written once it can be.
    void failedWriteIsShownAndTriedAgain() {
        QVERIFY(WriteProfile("anna"));
        const EntryEditorOpen open = OpenEntryEditor();
        QVERIFY(Dialogs::Shown().empty());
        TWinNewPost& editor = *open.Editor;
        auto* line = Named<QLabel>(&editor, "RecoveryLine");
        QVERIFY(!line->isVisible());
        {
            FileSizeLimit full(16);
            if (!full.Ok)
                QSKIP("the file size limit cannot be set here");
            editor.CodesToEditor("a text longer than the sixteen bytes the disk still takes");
            QTRY_VERIFY(line->isVisible());
            QVERIFY2(line->text().startsWith(Ru(TRecoveryKeeper::FailedText)), qPrintable(line->text()));
            QVERIFY(RecoveryFiles("anna").empty());
        }
        // Room again: the next round writes it, and the line goes.
        QTRY_COMPARE(RecoveryFiles("anna").size(), std::size_t(1));
        QTRY_VERIFY(!line->isVisible());
        QCOMPARE(LoadRecovery(RecoveryFiles("anna").front()).Text,
                 std::string("a text longer than the sixteen bytes the disk still takes"));
        QVERIFY(Dialogs::Shown().empty()); // nothing in the way of typing
        Dialogs::SetNextAnswer(QMessageBox::No);
        editor.reject();
    }

    // An entry restored after a crash is only in its recovery file: Esc asks,
    // "Нет" drops it with the file, "Да" stores it and then the file goes.
    void escapeInARestoredEntryAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Нет") << int(QMessageBox::No);
        QTest::newRow("Да") << int(QMessageBox::Yes);
    }
    void escapeInARestoredEntryAsks() {
        QFETCH(int, answer);
        QVERIFY(WriteProfile("anna"));
        TRecovery entry;
        entry.Title = "restored";
        entry.Text = "typed before the crash";
        const std::string path = NewRecoveryPath(UserFolder("anna"));
        SaveRecovery(path, entry);

        Dialogs::SetNextAnswer(QMessageBox::Yes); // the offer
        bool escaped = false;
        bool keptWhileAsking = false;
        WhenModal<TWinNewPost>([&](TWinNewPost* editor) {
            keptWhileAsking = Exists(path);
            Dialogs::SetNextAnswer(answer);
            QTest::keyClick(Named<QTextEdit>(editor, "Editor"), Qt::Key_Escape);
            escaped = !editor->isVisible();
        });
        auto window = NewTestWindow();
        QTRY_VERIFY(escaped);
        QVERIFY(keptWhileAsking);
        QCOMPARE(ShownTexts().size(), 2);
        QCOMPARE(ShownTexts()[1], Ru(TWinNewPost::ModifiedText));
        QVERIFY(!Exists(path));
        TPostList disk("anna");
        disk.Load();
        QCOMPARE(disk.Count(), answer == QMessageBox::Yes ? 1 : 0);
        if (answer == QMessageBox::Yes)
            QCOMPARE(disk.begin()->Text, entry.Text);
    }

    // Taken over with its text emptied, a stored entry stays as it was and the
    // other changes wait in the recovery file.
    void takeOverOfAnEmptiedEntryKeepsTheFile() {
        QVERIFY(WriteProfile("anna"));
        const std::int32_t id = StoreOldEntry();
        const std::string before = ReadAll(UserFolder("anna") + "/user.bin");
        auto window = NewTestWindow();
        QTRY_VERIFY(Dialogs::Shown().empty());
        TUserSession& session = window->Session();
        TWinNewPost editor(window.get(), *session.PostList, session.PostList->Find(id), *session.MyParams,
                           window->Host());
        editor.show();
        Named<QLineEdit>(&editor, "Title")->setText(QStringLiteral("new title"));
        editor.CodesToEditor("");
        editor.TakeOver();
        QVERIFY(!editor.isVisible());
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(ReadAll(UserFolder("anna") + "/user.bin"), before);
        QCOMPARE(RecoveryFiles("anna").size(), std::size_t(1));
        QCOMPARE(LoadRecovery(RecoveryFiles("anna").front()).Title, std::string("new title"));
    }

    // A letter whose save fails keeps its recovery file, up to date, until
    // kmail.bin is written: by the logout, or by the save of the next letter.
    void aLetterNotSavedKeepsItsFileUntilItIsWritten_data() {
        QTest::addColumn<bool>("nextLetter");
        QTest::newRow("logout") << false;
        QTest::newRow("next letter") << true;
    }
    void aLetterNotSavedKeepsItsFileUntilItIsWritten() {
        QFETCH(bool, nextLetter);
        QVERIFY(WriteProfile("anna"));
        auto window = NewTestWindow();
        QTRY_VERIFY(Dialogs::Shown().empty());
        TKMailBox& box = *window->Session().KMailBox;
        const std::string fileName = box.FileName;
        const auto write = [&window](const char* text) { WriteSavedLetter(*window, text); };
        box.FileName = UserFolder("anna") + "/user.cfg/kmail.bin"; // under a file: cannot be written
        write("only in memory");
        QTRY_COMPARE(ShownTexts(), QStringList{Ru("Ошибка записи файла")});
        QCOMPARE(box.Outbox.Count(), 1);
        QCOMPARE(RecoveryFiles("anna").size(), std::size_t(1));
        const TRecovery kept = LoadRecovery(RecoveryFiles("anna").front());
        QCOMPARE(kept.To, std::string("boris"));
        QCOMPARE(kept.Text, std::string("only in memory"));

        box.FileName = fileName;
        if (nextLetter)
            write("the next one");
        else
            QVERIFY(window->Users().LogOut());
        QTRY_VERIFY(RecoveryFiles("anna").empty());
        TKMailBox disk("anna");
        disk.Load();
        QCOMPARE(disk.Outbox.Count(), nextLetter ? 2 : 1);
        QCOMPARE(disk.Outbox[0]->Text, std::string("only in memory"));
    }

    // A letter handed over is in its recovery file, as typed, until its save
    // has put it in kmail.bin; closing the program meanwhile waits for that
    // save, and the logout's then writes the same letter once.
    void aLetterKeepsItsFileUntilItsSaveLands_data() {
        QTest::addColumn<bool>("closing");
        QTest::newRow("saved") << false;
        QTest::newRow("program closed during the save") << true;
    }
    void aLetterKeepsItsFileUntilItsSaveLands() {
        QFETCH(bool, closing);
        TestProfile quiet;
        quiet.ShowTips = false;
        QVERIFY(WriteProfile("anna", quiet));
        // Only the hand-over writes the file: typing never paused for it.
        TRecoveryKeeper::DelayMs = kMaxWaitMs;
        auto window = NewTestWindow();
        QTRY_VERIFY(Dialogs::Shown().empty());
        WriteSavedLetter(*window, "typed at once");
        // The editor is closed, its save still runs.
        QCOMPARE(RecoveryFiles("anna").size(), std::size_t(1));
        QCOMPARE(LoadRecovery(RecoveryFiles("anna").front()).Text, std::string("typed at once"));
        TKMailBox before("anna");
        before.Load();
        QCOMPARE(before.Outbox.Count(), 0);

        if (closing) {
            // Its attempts at the logout spaced as the program's, not 1 ms
            // apart: a save on a busy disk takes a while.
            window->Closing().RetryDelayMs = 200;
            QSignalSpy closed(window.get(), &TZenkWin::Closed);
            window->close();
            QCOMPARE(closed.count(), 1);
        }
        QTRY_VERIFY(RecoveryFiles("anna").empty());
        TKMailBox disk("anna");
        disk.Load();
        QCOMPARE(disk.Outbox.Count(), 1);
        QCOMPARE(disk.Outbox[0]->To, std::string("boris"));
        QCOMPARE(disk.Outbox[0]->Text, std::string("typed at once"));
        QVERIFY(Dialogs::Shown().empty());
    }

    // The window runs while quorvel-cli adds and deletes users: the window's
    // menus show the current list, and when it exits zenk.cfg holds exactly
    // the users that remain.
    void cliChangesSurviveTheWindow() {
        TestProfile quiet;
        quiet.ShowTips = false;
        QVERIFY(WriteProfile("anna", quiet));
        TestProfile other = quiet;
        other.LastUser = false;
        QVERIFY(WriteProfile("vera", other));
        auto window = NewTestWindow();
        QVERIFY(window->LoggedIn());
        window->show();

        const auto cli = [](const QStringList& args, const QByteArray& input = QByteArray()) {
            QProcess process;
            process.start(QStringLiteral(QUORVEL_CLI_PATH), args);
            if (!process.waitForStarted(10000))
                return -1;
            process.write(input);
            process.closeWriteChannel();
            if (!process.waitForFinished(30000))
                return -2;
            if (process.exitCode() != 0)
                qWarning("%s", process.readAllStandardError().constData());
            return process.exitCode();
        };
        QCOMPARE(cli({QStringLiteral("add-user"), QStringLiteral("boris")}), 0);
        QCOMPARE(cli({QStringLiteral("delete-user"), QStringLiteral("vera")}, "\n"), 0);

        auto* change = Named<QMenu>(window.get(), "NChangeUser");
        emit change->aboutToShow();
        QStringList shown;
        for (QAction* action : change->actions())
            shown << action->text();
        QCOMPARE(shown, (QStringList{QStringLiteral("anna"), QStringLiteral("boris")}));

        QSignalSpy closed(window.get(), &TZenkWin::Closed);
        window->close();
        QCOMPARE(closed.count(), 1);
        const TGeneralParams stored;
        QCOMPARE(stored.Users, (std::vector<std::string>{"anna", "boris"}));
        QCOMPARE(stored.LastUser, std::string("boris"));
        QVERIFY(stored.Width > 0);
    }

private:
    WindowTestHome Home;
};

// Types one character each kTypingStepMs into a new entry editor of anna's,
// with the program's own delays, until it is killed.
int TypingChild(int argc, char** argv) {
    QApplication app(argc, argv);
    TWinNewPost::MusicSource = nullptr;
    TPostList posts("anna");
    TMyParams params("anna");
    InlineHost host;
    TWinNewPost editor(nullptr, posts, params, host);
    editor.show();
    auto* text = Named<QTextEdit>(&editor, "Editor");
    std::printf("typing\n");
    std::fflush(stdout);
    for (;;) {
        QTest::keyClicks(text, QStringLiteral("x"));
        QTest::qWait(kTypingStepMs);
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kTypingChild) == 0)
        return TypingChild(argc, argv);
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    RecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "recovery_test.moc"
