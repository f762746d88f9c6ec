// The real main window, offscreen, against the reference service: an entry is
// written in the editor with bold text, a picture and the music a player on a
// private session bus is playing, and published with "Перенести в дневник".

#include "core/entries/post.h"
#include "core/entries/sendthread.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "support/mprisplayer.h"
#include "support/phpservice.h"
#include "support/uidialogs.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "support/uiimage.h"
#include "support/uiwindow.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/entries/entriestab.h"
#include "ui/entries/newpost.h"
#include "ui/entries/postdelegate.h"
#include "ui/entries/postlistmodel.h"
#include "ui/entries/postlistview.h"
#include "ui/widgets/progressbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>

namespace {

// Runs step on the first modal window that opens.
class ModalStep : public QObject {
public:
    // Polls every 5 ms for the active modal widget instead of answering inline, because the click
    // that opens the editor blocks in the dialog's own event loop, and only timers running inside
    // that loop can reach it. If no modal ever opens, the step never runs and Done stays false.
    explicit ModalStep(std::function<void(QWidget*)> step)
        : Step(std::move(step)) {
        connect(&Timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || Done)
                return;
            // Done is set before Step runs. A timeout that fires while Step is still working, for
            // example inside a nested event loop, then cannot start the step a second time.
            Done = true;
            Step(modal);
        });
        // The timer is a member, so it stops when the ModalStep goes out of scope at the end of
        // the test function.
        Timer.start(5);
    }
    bool Done = false;

private:
    std::function<void(QWidget*)> Step;
    QTimer Timer;
};

// Types text into widget key by key; QTest::keyClicks knows only ASCII.
void Type(QWidget* widget, const QString& text) {
    // Each character becomes a press and a release that carry the character as event text with an
    // unknown key code, so the widget inserts the text itself. sendEvent delivers both events at
    // once, without the event loop.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// One line of admin.php's listings: key=value pairs split by tabs.
std::map<QString, QString> Record(const QString& line) {
    // Each tab-separated piece is split at its first '='. For example "title=a\tsize=43" gives
    // title "a" and size "43". The value's escaped \r, \n, \t and backslash are then turned back
    // into the real characters.
    std::map<QString, QString> record;
    for (const QString& pair : line.split('\t')) {
        const int equals = pair.indexOf('=');
        QString value = pair.mid(equals + 1);
        value.replace("\\r", "\r").replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\");
        record[pair.left(equals)] = value;
    }
    return record;
}

// A 1 x 1 GIF.
const QByteArray Picture = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c0000000001"
                                               "0001000002024401003b");

} // namespace

// The home folder, the private session bus and the PHP service are set up once in initTestCase and
// shared by every test. Each test builds its own window against them.
class EntriesE2eTest : public QObject {
    Q_OBJECT

private:
    WindowTestHome Test;
    // Pointers let initTestCase create the bus and service inside a try block, and let
    // cleanupTestCase destroy them in a chosen order.
    std::unique_ptr<PrivateBus> Bus;
    std::unique_ptr<PhpService> Service;

    // Its workers pause long enough to watch the activity bar.
    static std::unique_ptr<TZenkWin> NewWindow() { return NewTestWindow(100); }
    // Finds the entries tab inside the window by its object name "RecordsSheet".
    static TEntriesTab* Entries(TZenkWin& window) { return Named<TEntriesTab>(&window, "RecordsSheet"); }

    // Writes anna's profile with the given password. failedPublicationKeepsTheEntry passes a
    // different password to make the service reject the login.
    static void MakeAnna(const std::string& password) { QVERIFY(WriteProfile("anna", WithPassword(password))); }

    // Asks the service's admin script for anna's entries and turns each non-empty line of the
    // listing into a key/value record, in the order the listing gives them.
    std::vector<std::map<QString, QString>> Published() const {
        std::vector<std::map<QString, QString>> entries;
        const QString listing = QString::fromStdString(Service->Admin({"list-entries", "anna"}));
        for (const QString& line : listing.split('\n', Qt::SkipEmptyParts))
            entries.push_back(Record(line));
        return entries;
    }

private slots:
    // The home is started before anything else. Exceptions from the bus or service constructors
    // become a test failure with their message.
    void initTestCase() {
        QVERIFY(Test.Start());
        try {
            Bus = std::make_unique<PrivateBus>();
            Service = std::make_unique<PhpService>();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // Set before any window exists, so later windows talk to the private bus, where the tests'
        // music player is registered.
        qputenv("DBUS_SESSION_BUS_ADDRESS", Bus->Address.toUtf8());
        // The service is seeded first; then the client is pointed at the service's host and port
        // for every later network call.
        Service->Seed();
        SetServiceHost(Service->HostPort());
    }

    // The service is shut down before the bus it was started beside.
    void cleanupTestCase() {
        Service.reset();
        Bus.reset();
    }

    // Each test checks only the message boxes shown during its own run.
    void init() { Dialogs::ClearShown(); }

    void writeAndPublishAnEntry() {
        MakeAnna("anna");
        // The player reports artist "Ария" and title "Штиль". The editor's CurrentMusic field must
        // join them as "Ария - Штиль" (checked after the click).
        MprisPlayer player(Bus->Address, "e2e", "Playing", Track({Ru("Ария")}, Ru("Штиль")));
        // The picture is written into the test home. The inner block closes the file, so all its
        // bytes are on disk before the editor attaches it.
        const QString picture = QDir(Test.Home.path()).filePath("picture.gif");
        {
            QFile file(picture);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Picture);
        }
        // The service may already hold anna's entries from earlier runs, so the count taken here
        // is the baseline for the before + 1 check.
        const std::size_t before = Published().size();

        auto window = NewWindow();
        window->show();
        QVERIFY(window->LoggedIn());
        ShowSheet(*window, "RecordsSheet");
        QCOMPARE(Child<TPostListModel>(*Entries(*window), "Model")->rowCount(), 0);
        QCOMPARE(Entries(*window)->ImageIndex(), 0);

        QString music;
        // Bold is switched on before "мир" and off right after it, then Return starts a second
        // line. SetNextFileName answers the file dialog that Browse opens with the picture's path,
        // and Apply closes the editor with the entry stored.
        ModalStep write([&](QWidget* modal) {
            auto* editor = qobject_cast<TWinNewPost*>(modal);
            QVERIFY(editor);
            music = Child<QLineEdit>(*editor, "CurrentMusic")->text();
            Type(Child<QLineEdit>(*editor, "Title"), Ru("Первый блин"));
            Child<QTextEdit>(*editor, "Editor")->setFocus();
            Type(Child<QTextEdit>(*editor, "Editor"), Ru("Привет, "));
            QTest::mouseClick(Child<QToolButton>(*editor, "BtnBold"), Qt::LeftButton);
            Type(Child<QTextEdit>(*editor, "Editor"), Ru("мир"));
            QTest::mouseClick(Child<QToolButton>(*editor, "BtnBold"), Qt::LeftButton);
            QTest::keyClick(Child<QTextEdit>(*editor, "Editor"), Qt::Key_Return);
            Type(Child<QTextEdit>(*editor, "Editor"), Ru("вторая строка & всё"));
            Dialogs::SetNextFileName(picture);
            Child<QPushButton>(*editor, "Browse")->click();
            Child<QPushButton>(*editor, "Apply")->click();
        });
        // The click returns only after the editor's modal loop ends, so the checks below see the
        // state after Apply.
        QTest::mouseClick(Named<QPushButton>(window.get(), "NewPost"), Qt::LeftButton); // "Новая запись"
        QVERIFY(write.Done);
        // On failure the message shows the texts of the boxes that did appear.
        QVERIFY2(Dialogs::Shown().empty(), qPrintable(ShownTexts().join(" | ")));
        QCOMPARE(music, Ru("Ария - Штиль"));

        // The entry is stored and listed.
        QTRY_COMPARE(Child<TPostListModel>(*Entries(*window), "Model")->rowCount(), 1);
        QCOMPARE(Entries(*window)->ImageIndex(), 1);
        // The session's store is read directly to check what the editor saved.
        TPostList& posts = *window->Session().PostList;
        // A copy, so its Time and Text are still available after publishing removes the entry from
        // the store.
        const TPost entry = *posts.begin();
        QCOMPARE(entry.Title, Cp("Первый блин"));
        // The line break does not close the bold: the next character does.
        const QString codes = Ru("Привет, [B]мир\r\n[/B]вторая строка & всё");
        QCOMPARE(ToQt(entry.Text), codes);
        QVERIFY(entry.AttachFile);
        // The store keeps the full path. The service is expected to receive only the file name
        // "picture.gif".
        QCOMPARE(QString::fromStdString(entry.AttachName), picture);
        QCOMPARE(Child<TPostListModel>(*Entries(*window), "Model")->index(0).data(TPostListModel::TitleRole).toString(),
                 Ru("Первый блин"));

        // "Перенести в дневник": the list shows the entry as being sent, the bar moves.
        QVERIFY(ActionOf(*window, "ASendPost")->isEnabled());
        // The test window's workers pause for 100, which leaves time to see the activity bar and
        // the disabled send action while the run is going.
        QTest::mouseClick(Named<QPushButton>(window.get(), "ButtonSend"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ActivityBarShown(*window), 10000);
        QVERIFY(!ActionOf(*window, "ASendPost")->isEnabled());
        // While its entry is being sent the row stays in the list but can no longer be clicked.
        QTRY_VERIFY_WITH_TIMEOUT(Child<TPostListModel>(*Entries(*window), "Model")->rowCount() == 1 &&
                                     !Child<TPostListModel>(*Entries(*window), "Model")
                                          ->index(0)
                                          .data(TPostListModel::ClickableRole)
                                          .toBool(),
                                 10000);
        // The run is over when no threads remain. Then no box was shown, the bar is hidden, the
        // store and the list are empty, and the tab image is back to 0.
        QTRY_COMPARE_WITH_TIMEOUT(window->RunningThreads(), 0, 30000);
        QVERIFY2(Dialogs::Shown().empty(), qPrintable(ShownTexts().join(" | ")));
        QVERIFY(!ActivityBarShown(*window));
        QCOMPARE(posts.Count(), 0);
        QVERIFY(!posts.Busy);
        QCOMPARE(Child<TPostListModel>(*Entries(*window), "Model")->rowCount(), 0);
        QCOMPARE(Entries(*window)->ImageIndex(), 0);

        // At the service, with its codes, the music line, the picture and the time.
        const auto entries = Published();
        // Exactly one new entry reached the service, and it is taken as the last one listed.
        QCOMPARE(entries.size(), before + 1);
        const auto published = entries.back();
        QCOMPARE(published.at("title"), Ru("Первый блин"));
        // Publishing adds two line breaks and an italic "Current music" line with the track in
        // bold after the entry's own codes.
        QCOMPARE(published.at("text"), codes + Ru("\r\n\r\n[I]Current music: [B]Ария - Штиль[/B][/I]"));
        QCOMPARE(published.at("private"), QString("0"));
        QCOMPARE(published.at("nocomment"), QString("0"));
        // The expected time is worked out from the time the entry had in the store, with a second
        // argument of 0, by the same function the publishing thread uses.
        QCOMPARE(published.at("time"), QString::fromStdString(TSendThread::SendTime(entry.Time, 0)));
        // The size and SHA-1 prove that the service received exactly the bytes of the GIF written
        // earlier.
        QCOMPARE(published.at("attachment"), QString("picture.gif"));
        QCOMPARE(published.at("size"), QString::number(Picture.size()));
        QCOMPARE(published.at("sha1"), QString(QCryptographicHash::hash(Picture, QCryptographicHash::Sha1).toHex()));

        // The store on disk is empty again.
        TPostList reread("anna");
        reread.Load();
        QCOMPARE(reread.Count(), 0);
        QVERIFY(ExitByMenu(*window));
    }

    // Anna's profile carries a password the service rejects, so publishing fails at login.
    void failedPublicationKeepsTheEntry() {
        MakeAnna("wrong password");
        // Without anna's user.bin the store starts empty, so the single entry counted below is the
        // one written here.
        QFile::remove(QString::fromStdString(UserFolder("anna") + "/user.bin"));
        auto window = NewWindow();
        window->show();
        QVERIFY(window->LoggedIn());
        // The editor's music source is replaced by one that returns nothing, so no player is
        // asked. The original is put back once the run is over.
        const auto playerMusic = TWinNewPost::MusicSource;
        TWinNewPost::MusicSource = [] { return QString(); };
        ModalStep write([](QWidget* modal) {
            auto* editor = qobject_cast<TWinNewPost*>(modal);
            QTest::keyClicks(Child<QTextEdit>(*editor, "Editor"), "kept");
            Child<QCheckBox>(*editor, "SendImmediately")->setChecked(true); // published right after "Готово"
            Child<QPushButton>(*editor, "Apply")->click();
        });
        // Goes through the ANewPost action rather than the button. The editor closes before
        // trigger returns, which is why write.Done is already checked on the next line.
        ActionOf(*window, "ANewPost")->trigger();
        QVERIFY(write.Done);
        // With SendImmediately checked, a publishing thread starts after Apply; the test waits for
        // it to appear and then to end.
        QTRY_VERIFY_WITH_TIMEOUT(window->RunningThreads() == 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window->RunningThreads(), 0, 30000);
        TWinNewPost::MusicSource = playerMusic;

        // The failure reaches the user as exactly one critical box that carries the service's
        // login error.
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(Dialogs::Shown()[0].Text, Ru("Ошибка: Неверный логин или пароль"));
        QCOMPARE(Dialogs::Shown()[0].Caption, Ru("Ошибка"));
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Critical);
        TPostList& posts = *window->Session().PostList;
        // The failed entry stays in the store with Sending cleared, and its row is clickable and
        // has a menu again.
        QCOMPARE(posts.Count(), 1);
        QVERIFY(!posts.begin()->Sending);
        QCOMPARE(Child<TPostListModel>(*Entries(*window), "Model")->rowCount(), 1);
        QVERIFY(
            Child<TPostListModel>(*Entries(*window), "Model")->index(0).data(TPostListModel::ClickableRole).toBool());
        QVERIFY(Child<TPostListModel>(*Entries(*window), "Model")->index(0).data(TPostListModel::HasMenuRole).toBool());
        QVERIFY(ExitByMenu(*window));
    }

    // Under Xvfb: the entries tab with a few entries, one being published, and the
    // editor on an entry. The test starts itself again under xvfb-run for this;
    // QUORVEL_ENTRIES_SHOTS=FOLDER keeps the pictures (docs/ takes them from there).
    void entriesArePictured() {
        // In the child started under xvfb-run the platform is not offscreen and this variable
        // names the output folder. The child only takes the pictures and returns.
        const QByteArray shots = qgetenv("QUORVEL_ENTRIES_SHOTS_CHILD");
        if (QGuiApplication::platformName() != "offscreen" && !shots.isEmpty()) {
            PictureEntries(QString::fromLocal8Bit(shots));
            return;
        }
        // The parent needs xvfb-run to start a second copy of this test binary on a virtual X
        // server.
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        QVERIFY2(!xvfbRun.isEmpty(), "xvfb-run is missing (./test.sh installs xvfb and xauth)");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The temporary folder serves both as the child's XDG runtime folder and as the place
        // where it saves its pictures.
        const QString runtime = folder.filePath("runtime");
        QVERIFY(QDir().mkpath(runtime));
        // Access is limited to the owner, as Qt expects for XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child uses the X11 platform. DISPLAY is removed so the child can only reach the
        // server that xvfb-run provides.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DISPLAY");
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QUORVEL_ENTRIES_SHOTS_CHILD", folder.path());
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // -a lets xvfb-run pick a free server number, and -s gives the server a 1280x1024 screen
        // with 24-bit colour. The test function name makes the child run only this test.
        child.start(xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", QCoreApplication::applicationFilePath(),
                              "entriesArePictured"});
        // The child is given two minutes to finish.
        QVERIFY2(child.waitForFinished(120000), "the pictures were not taken in time");
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));

        // Empty images mean the child saved nothing. The child's merged output is shown to explain
        // why.
        const QImage tab(folder.filePath("entries-tab.png"));
        const QImage editor(folder.filePath("entry-editor.png"));
        QVERIFY2(!tab.isNull() && !editor.isNull(), qPrintable(output));
        QVERIFY(tab.width() >= 400 && tab.height() >= 300);
        QVERIFY(editor.width() >= 460 && editor.height() >= 250);
        // Text, frames and icons give many colours; a blank grab has one or two.
        QVERIFY2(DistinctColours(tab) >= 16, qPrintable(QString::number(DistinctColours(tab))));
        QVERIFY2(DistinctColours(editor) >= 16, qPrintable(QString::number(DistinctColours(editor))));
        QVERIFY(HasColour(tab, TPostDelegate::SendingColor())); // the entry being published
        // When the variable names a folder, the checked pictures are also copied there.
        const QByteArray keep = qgetenv("QUORVEL_ENTRIES_SHOTS");
        if (!keep.isEmpty()) {
            const QDir target(QString::fromLocal8Bit(keep));
            QVERIFY(tab.save(target.filePath("entries-tab.png")));
            QVERIFY(editor.save(target.filePath("entry-editor.png")));
        }
    }

private:
    // Runs only in the child. Four entries are saved to anna's store before the window opens, so
    // the window loads them from disk.
    void PictureEntries(const QString& folder) {
        MakeAnna("anna");
        {
            TPostList posts("anna");
            // Each entry falls in March 2004 on the given day, at hour 9 + day and minute 5 × day;
            // day 5, for example, gives 14:25. The three flags set the attachment, NotSend and
            // Private.
            const auto add = [&posts](const char* title, const char* text, int day, bool attach, bool notSend,
                                      bool closed) {
                TPost entry;
                entry.Title = Cp(title);
                entry.Text = Cp(text);
                entry.Time = EncodeDateTime(2004, 3, day, 9 + day, 5 * day, 0, 0);
                entry.AttachFile = attach;
                entry.NotSend = notSend;
                entry.Private = closed;
                posts.Add(entry);
            };
            add("Выходные за городом",
                "Ездили на дачу: [B]первый тёплый день[/B] в этом году, шашлыки и долгая прогулка вдоль реки. "
                "Вечером пили чай на веранде.",
                5, true, false, false);
            add("", "Короткая заметка без заголовка: купить молоко & хлеб.", 6, false, true, false);
            add("Список книг на весну, который стоит прочитать",
                "[I]Мастер и Маргарита[/I], Пикник на обочине, Понедельник начинается в субботу — и ещё "
                "пара книг, которые давно стоят на полке.",
                7, false, false, true);
            add("Черновик", "Пока только мысль о том, что написать.", 8, true, true, true);
            // Saved before the window is created, because the window reads the store only when it
            // opens.
            posts.Save();
        }
        auto window = NewWindow();
        // A fixed size keeps the picture the same from one run to the next.
        window->resize(620, 560);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->LoggedIn());
        ShowSheet(*window, "RecordsSheet");
        // As during a publishing run: the first entry is being sent.
        TPostList& posts = *window->Session().PostList;
        // Imitates a publishing run so the first item is painted in the sending colour.
        // RefreshPosts brings the change into the list.
        posts.Busy = true;
        posts.begin()->Sending = true;
        window->RefreshPosts();
        // The wait gives the window time to repaint before it is grabbed.
        QTest::qWait(300);
        QVERIFY(window->grab().save(QDir(folder).filePath("entries-tab.png")));
        // Restored before the editor opens, because an entry that is being sent or a busy store
        // does not open.
        posts.begin()->Sending = false;
        posts.Busy = false;
        window->RefreshPosts();

        bool taken = false;
        // The cursor goes to position 30 so the picture shows it inside the text.
        ModalStep picture([&](QWidget* modal) {
            auto* editor = qobject_cast<TWinNewPost*>(modal);
            QVERIFY(editor);
            editor->resize(560, 440);
            QTextCursor cursor = Child<QTextEdit>(*editor, "Editor")->textCursor();
            cursor.setPosition(30);
            Child<QTextEdit>(*editor, "Editor")->setTextCursor(cursor);
            // The grab is delayed by 300 ms so the editor is painted first. Parenting the timer to
            // the editor ties it to the editor's life. Closing the editor with reject lets
            // OpenEditor return.
            QTimer::singleShot(300, editor, [editor, folder, &taken] {
                taken = editor->grab().save(QDir(folder).filePath("entry-editor.png"));
                editor->reject();
            });
        });
        // OpenEditor returns only after the editor's modal loop ends, so picture.Done and taken
        // are final at this point.
        Entries(*window)->OpenEditor(posts.begin()->Id);
        QVERIFY(picture.Done);
        QVERIFY(taken);
        QVERIFY(ExitByMenu(*window));
    }
};

QTEST_MAIN(EntriesE2eTest)
#include "entries_e2e_test.moc"
