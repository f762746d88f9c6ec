/*
 * Tests the mail tab TKMailWin, placed as the second tab of a QMainWindow that owns the mail
 * commands, much as the application's main window does. A test context joins the box, the settings
 * and a GatedHost. Every message the host posts goes through Dispatch, which records it in Posts
 * and, unless DispatchPosts is off, passes it to the tab. GatedHost can stall worker threads at
 * their next synchronized call, so tests can set up saves and sending runs that overlap. Tests
 * cover captions and unread counts, row refreshes, columns, the read timer, deletion, replies and
 * edits, the rule that a letter is on disk before it goes to sending (checked with a fake HTTP
 * server), shortcuts, and folder-list widths. cleanup() releases the gate and waits for all work
 * before tearing the window down.
 */
#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "support/fakeserver.h"
#include "support/uidialogs.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "support/uimailcontext.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/searchfield.h"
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
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// One message posted through the host. For MSG_SEND_LETTERS, the tests compare WParam with the
// address of the letter handed to sending.
struct Posted {
    unsigned Message;
    std::intptr_t WParam;
};

// From a folder row's left edge to the end of its count's last digit.
int CountEnd(const QFont& font, int count) {
    QFont bold = font;
    bold.setBold(true);
    return 25 + TMailBoxDelegate::NameWidth(font) + QFontMetrics(bold).horizontalAdvance(QString::number(count));
}

TLetter MakeLetter(const char* from, const char* title, bool read, const char* text = "text") {
    // Every letter gets the same fixed time, so the date columns and viewer fields compare against
    // known texts.
    TLetter letter(EncodeDateTime(2004, 3, 5, 9, 7, 0, 0));
    letter.From = from;
    letter.To = "anna";
    letter.Title = title;
    letter.Text = text;
    letter.Read = read ? 1 : 0;
    return letter;
}

// The window's host, whose workers can be held at their next synchronized call
// (a slow disk, a busy main thread) until the test lets them on.
class GatedHost : public QtHost {
public:
    // Only calls from threads other than the host's own wait at the gate, so the main thread never
    // blocks on itself. The wait predicate also covers spurious wake-ups and a Release that came
    // before the wait began.
    void Synchronize(const std::function<void()>& call) override {
        if (QThread::currentThread() != thread()) {
            std::unique_lock<std::mutex> guard(GateLock);
            Opened.wait(guard, [this] { return Open; });
        }
        QtHost::Synchronize(call);
    }
    // Affects only calls that reach the gate after this point; a worker already past it goes on.
    void Hold() {
        std::lock_guard<std::mutex> guard(GateLock);
        Open = false;
    }
    // Wakes every waiting worker at once, so several held saves or runs all continue.
    void Release() {
        std::lock_guard<std::mutex> guard(GateLock);
        Open = true;
        Opened.notify_all();
    }

private:
    std::mutex GateLock;
    std::condition_variable Opened;
    // Starts open, so tests that never call Hold run without delay.
    bool Open = true;
};

// Content-Length is taken from the body, 19 bytes for "<status>OK</status>", so the client reads
// exactly the body.
std::string OkReply() {
    const std::string body = "<status>OK</status>";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// Each test builds a fresh main window, tab, box, settings and host in init(). cleanup() releases
// and drains them.
class KMailWinTest : public QObject {
    Q_OBJECT

private:
    // Holds kmail.bin and user.cfg for the whole run; OnDisk reads the same file back.
    QTemporaryDir Home;
    std::unique_ptr<TKMailBox> Box;
    std::unique_ptr<TMyParams> Params;
    // Owned here and reset after the window in cleanup(), since the tab's context refers to it.
    std::unique_ptr<GatedHost> TheHost;
    std::unique_ptr<QMainWindow> Window;
    // Owned by Window; valid only between init() and cleanup().
    QTabWidget* Tabs = nullptr;
    // Owned through the tab widget; its context is moved in at construction.
    TKMailWin* View = nullptr;
    TMailActions Actions; // the main window's, which the tab runs
    // Points into the context now owned by View; tests use it to read Marks, Count, Checks and
    // Logged.
    TestMailContext* Context = nullptr;
    // Every posted message in order, recorded even when DispatchPosts is off.
    std::vector<Posted> Posts;
    // When false, posts are only recorded. Tests use this to check that and when a send was asked
    // for, without any letter actually going out.
    bool DispatchPosts = true;

    // Each action is owned by and added to the main window, with a window-wide shortcut. This is
    // why Delete and Ctrl+A/Ctrl+M work whichever tab is current.
    TMailActions MakeActions() {
        TMailActions actions;
        const auto make = [this](QAction*& action, const char* name, const char* caption, QKeySequence keys = {}) {
            action = new QAction(Ru(caption), Window.get());
            action->setObjectName(name);
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
            Window->addAction(action);
        };
        make(actions.KMCheck, "KMCheck", "Проверить почту");
        make(actions.KMSendAll, "KMSendAll", "Отправить все письма");
        make(actions.KMLetterNew, "KMLetterNew", "Написать письмо");
        make(actions.KMContacts, "KMContacts", "Контакт-лист");
        make(actions.KMLetterOpen, "KMLetterOpen", "Открыть", QKeySequence(Qt::Key_Return));
        make(actions.KMLetterAnswerAction, "KMLetterAnswerAction", "Ответить", QKeySequence(Qt::CTRL | Qt::Key_R));
        make(actions.KMLetterForward, "KMLetterForward", "Перенаправить",
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
        make(actions.KMLetterDelete, "KMLetterDelete", "Удалить", QKeySequence(Qt::Key_Delete));
        make(actions.KMLetterMarkRead, "KMLetterMarkRead", "Пометить как прочитанное",
             QKeySequence(Qt::CTRL | Qt::Key_M));
        make(actions.KMLetterSelectAll, "KMLetterSelectAll", "Выделить все", QKeySequence(Qt::CTRL | Qt::Key_A));
        return actions;
    }

    QTableView* Letters() const { return Child<QTableView>(*View, "KMailLetters"); }
    TLetterListModel* LetterModel() const { return Child<TLetterListModel>(*View, "LetterModel"); }

    // Records before forwarding, so PostsOf counts a message whether or not the tab acted on it.
    void Dispatch(unsigned message, std::intptr_t wParam) {
        Posts.push_back({message, wParam});
        if (!DispatchPosts)
            return;
        View->Dispatch(message, wParam);
    }

    // Counts recorded posts with the given message id, whether forwarded or not.
    int PostsOf(unsigned message) const {
        return static_cast<int>(
            std::count_if(Posts.begin(), Posts.end(), [message](const Posted& p) { return p.Message == message; }));
    }

    // Shows folder and selects the given rows.
    void Show(int folder, std::initializer_list<int> rows = {}) {
        // Switching folders can leave a selection behind, so it is cleared before the given rows
        // are selected as whole rows.
        ShowMailFolder(*View, folder);
        Letters()->clearSelection();
        for (int row : rows)
            Letters()->selectionModel()->select(LetterModel()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void Click(int row) {
        // Clicks the middle of the row's title cell with a real mouse event, so the current index,
        // selection and read timer change as they would for a user.
        const QRect rect = Letters()->visualRect(LetterModel()->index(row, 1));
        QTest::mouseClick(Letters()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Waits for both the tab's own work, such as saves, and the box's sending run, with up to 20
    // seconds for the network tests.
    void WaitForRun() { QTRY_VERIFY_WITH_TIMEOUT(!View->Busy() && !Box->Busy, 20000); }

    // The letters in kmail.bin now.
    std::unique_ptr<TKMailBox> OnDisk() const {
        // A second box loaded from the same file shows what kmail.bin holds, not what is in
        // memory.
        auto disk = std::make_unique<TKMailBox>("anna", Box->FileName);
        disk->Load();
        return disk;
    }

    // The selected rows of the letter list, from the top.
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& index : Letters()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        // selectedRows() follows the order of selection, so the rows are sorted to compare against
        // fixed lists.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The letter of the first selected row; null when none is.
    const TLetter* CurrentLetter() const {
        const std::vector<int> rows = SelectedRows();
        // Letter() gives null for a row whose letter has left the folder, and that null passes
        // through here.
        return rows.empty() ? nullptr : LetterModel()->Letter(rows.front());
    }

    // Runs action even where its enable rule turned it off, as a stale enabled
    // state would: the handler must check for itself.
    static void TriggerAnyway(QAction* action) {
        action->setEnabled(true);
        action->trigger();
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        Dialogs::SetAutoAnswer(true);
    }

    // Fresh box and settings on the shared files, with a password so the tab acts as logged in.
    void init() {
        Box = std::make_unique<TKMailBox>("anna", QDir(Home.path()).filePath("kmail.bin").toStdString());
        Params = std::make_unique<TMyParams>("anna", QDir(Home.path()).filePath("user.cfg").toStdString());
        Params->Login = "anna";
        Params->Password = "secret";
        TheHost = std::make_unique<GatedHost>();
        // No pause between steps, so host work finishes as fast as it can.
        TheHost->SetPauseMs(0);
        // Every post from host workers comes back through Dispatch on this object.
        TheHost->SetPostHandler([this](unsigned message, std::intptr_t wParam) { Dispatch(message, wParam); });
        Posts.clear();
        DispatchPosts = true;
        Dialogs::ClearShown();

        Window = std::make_unique<QMainWindow>();
        Tabs = new QTabWidget(Window.get());
        Window->setCentralWidget(Tabs);
        // A plain first tab, so index 0 is another tab when shortcuts are tried away from the mail
        // tab.
        Tabs->addTab(new QWidget, "other");
        // The context is moved into the tab; only the raw pointer is kept here.
        auto context = std::make_unique<TestMailContext>(*Box, *Params, *TheHost);
        Context = context.get();
        Actions = MakeActions();
        View = new TKMailWin(std::move(context), Actions);
        Tabs->addTab(View, "Zimlo");
        // KMReadInterval is in seconds; the timer wants milliseconds.
        View->ReadTimer()->setInterval(Params->KMReadInterval * 1000); // as the window sets it at login
        Tabs->setCurrentWidget(View);
        Window->resize(700, 500);
        Window->show();
        Window->activateWindow();
        // Shortcuts and key clicks need the window to be active.
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
    }

    // The gate is released first; otherwise WaitForRun would time out on held workers.
    void cleanup() {
        TheHost->Release();
        WaitForRun();
        // The window, and the tab with it, goes before the host it uses.
        Window.reset();
        TheHost.reset();
    }

    // Only unread Inbox letters count: two here. The unread letter in Deleted makes that folder
    // bold but does not change the caption.
    void captionCountsUnreadInboxLettersOnly() {
        Box->Inbox.Add(MakeLetter("boris", "one", false));
        Box->Inbox.Add(MakeLetter("boris", "two", false));
        Box->Inbox.Add(MakeLetter("vera", "three", true));
        Box->Deleted.Add(MakeLetter("vera", "gone", false));
        Box->Sent.Add(MakeLetter("anna", "sent", true));
        // What the tab says as it signals the change.
        QStringList signalled;
        std::vector<bool> news;
        QObject watcher; // the connection ends with this test
        connect(View, &TTab::CaptionChanged, &watcher, [&] {
            signalled << View->Caption();
            news.push_back(View->HasNews());
        });
        // Rebuild re-reads the box and signals CaptionChanged, which the watcher records.
        View->Rebuild();
        QCOMPARE(View->Caption(), QString("Zimlo - 2"));
        QVERIFY(View->HasNews());
        QCOMPARE(signalled.last(), QString("Zimlo - 2"));
        QVERIFY(news.back());

        const auto row = [this](int r) { return Child<TMailBoxModel>(*View, "BoxModel")->index(r); };
        QVERIFY(TMailBoxDelegate::IsBold(row(0)));
        QVERIFY(!TMailBoxDelegate::IsBold(row(1)));
        QVERIFY(!TMailBoxDelegate::IsBold(row(2)));
        QVERIFY(TMailBoxDelegate::IsBold(row(3)));
        QCOMPARE(row(0).data(Qt::DisplayRole).toString(), Ru("Входящие"));
        QCOMPARE(row(3).data(Qt::DisplayRole).toString(), Ru("Удаленные"));
        // The count role gives all of Inbox's letters, 3, while the caption gives the unread ones.
        QCOMPARE(row(0).data(TMailBoxModel::CountRole).toInt(), 3); // every letter, read or not

        // The tab opens on Inbox, not on an empty list.
        QCOMPARE(LetterModel()->rowCount(), 3);
        QCOMPARE(Child<QListView>(*View, "KMailBoxes")->currentIndex().row(), 0);

        // With interval 0, a letter is marked read as soon as it is shown. Rows are newest first:
        // "three", "two", "one". Clicking row 1 ("two") leaves 1 unread, and clicking row 2
        // ("one") leaves none.
        Params->KMReadInterval = 0;
        View->ReadTimer()->setInterval(0);
        Show(0);
        Click(1);
        QCOMPARE(View->Caption(), QString("Zimlo - 1"));
        Click(2);
        QCOMPARE(View->Caption(), QString("Zimlo"));
        QVERIFY(!View->HasNews());
        QVERIFY(!TMailBoxDelegate::IsBold(row(0)));
        QVERIFY(TMailBoxDelegate::IsBold(row(3)));

        // A refresh leaves no row selected and the preview empty.
        View->Rebuild();
        QCOMPARE(Letters()->selectionModel()->selectedIndexes().size(), 0);
        for (QLineEdit* field :
             {Child<QLineEdit>(*View, "KMTo"), Child<QLineEdit>(*View, "KMFrom"), Child<QLineEdit>(*View, "KMTitle")})
            QVERIFY(field->text().isEmpty());
        QVERIFY(Child<QPlainTextEdit>(*View, "KMailLetter")->toPlainText().isEmpty());
    }

    // What the store went through between two showings of Inbox, and whether
    // the rows may follow it or must be made anew.
    void refreshedRowsEqualAFreshList_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("letters arrived") << 0 << true;
        QTest::newRow("nothing changed") << 1 << true;
        QTest::newRow("letters left, others arrived") << 2 << true;
        QTest::newRow("arrived while Sent was shown") << 3 << false;
        QTest::newRow("arrived after a search") << 4 << false;
        QTest::newRow("letters left from many places") << 5 << false;
    }

    // Starts with 24 Inbox letters, where even i are read, plus one Sent letter, with rows 1 and 2
    // selected. After the change, the tab's rows must equal a model filled from scratch.
    void refreshedRowsEqualAFreshList() {
        QFETCH(int, change);
        QFETCH(bool, kept);
        for (int i = 0; i < 24; ++i)
            Box->Inbox.Add(MakeLetter("boris", ("old " + std::to_string(i)).c_str(), i % 2 == 0));
        Box->Sent.Add(MakeLetter("anna", "sent", true));
        View->Rebuild();
        Show(0, {1, 2});
        const auto arrive = [this] {
            Box->Inbox.Add(MakeLetter("vera", "new 1", false));
            Box->Inbox.Add(MakeLetter("gleb", "new 2", false));
        };
        QSignalSpy reset(LetterModel(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(LetterModel(), &QAbstractItemModel::rowsInserted);
        switch (change) {
        case 0:
            arrive();
            break;
        case 2:
            // Inbox[23], the newest, is the top row. The next two removals at index 2 take the
            // third and fourth oldest, and index 0 the oldest.
            Box->Inbox.Remove(Box->Inbox[23]); // the top row
            Box->Inbox.Remove(Box->Inbox[2]);
            Box->Inbox.Remove(Box->Inbox[2]);
            Box->Inbox.Remove(Box->Inbox[0]);
            arrive();
            break;
        case 3:
            // The letters arrive while another folder is shown, so showing Inbox again starts from
            // new rows.
            Show(2);
            arrive();
            Show(0, {1});
            break;
        case 4: {
            TSearchField* search = Child<TSearchField>(*View, "SearchField");
            // A search that matches nothing empties the rows; the arrivals and the refresh happen
            // while it is on.
            search->setText("zzz");
            QTRY_COMPARE(LetterModel()->rowCount(), 0);
            arrive();
            View->Rebuild();
            search->clear();
            QTRY_VERIFY(LetterModel()->rowCount() > 0);
            break;
        }
        case 5:
            // Each removal shifts the rest down, so this takes the letters first added at 0, 2, 4
            // ... 18: ten places spread through the list.
            for (int i = 0; i < 10; ++i)
                Box->Inbox.Remove(Box->Inbox[i]);
            break;
        default:
            break;
        }
        View->Rebuild(); // as at a check's end or after letters were deleted

        // No parent; it is filled directly from the same folder as a reference.
        TLetterListModel fresh(nullptr);
        fresh.SetFolder(&Box->Inbox);
        QCOMPARE(LetterModel()->rowCount(), fresh.rowCount());
        for (int row = 0; row < fresh.rowCount(); ++row) {
            QCOMPARE(LetterModel()->Letter(row), fresh.Letter(row));
            for (int column = 0; column <= TLetterListModel::FolderColumn; ++column)
                QCOMPARE(LetterModel()->index(row, column).data(), fresh.index(row, column).data());
            QCOMPARE(LetterModel()->index(row, 0).data(TLetterListModel::ReadRole),
                     fresh.index(row, 0).data(TLetterListModel::ReadRole));
        }
        QCOMPARE(reset.isEmpty(), kept);
        if (change == 0) {
            // Both new letters come in one insert at the top: rows 0 to 1.
            QCOMPARE(inserted.count(), 1);
            QCOMPARE(inserted.front().at(1).toInt(), 0);
            QCOMPARE(inserted.front().at(2).toInt(), 1);
        }
        // As with rows made anew: nothing selected, the preview empty.
        QVERIFY(SelectedRows().empty());
        QVERIFY(Child<QLineEdit>(*View, "KMTitle")->text().isEmpty());
    }

    // Rows are newest first. Column 2 holds the letter's Time and column 3 its TimeSent, so a
    // letter whose TimeSent is set apart shows both.
    void lettersShowNewestFirstWithTheirColumns() {
        TLetter first = MakeLetter("boris", "first", true);
        first.TimeSent = EncodeDateTime(2004, 3, 4, 23, 5, 0, 0);
        Box->Inbox.Add(first);
        Box->Inbox.Add(MakeLetter("vera", "second", false));
        View->Rebuild();
        Show(0);
        const auto cell = [this](int row, int column) {
            // The delegate reads each column's text through ColumnRole plus the column number on
            // the row's first index.
            return LetterModel()->index(row, 0).data(TLetterListModel::ColumnRole + column).toString();
        };
        QCOMPARE(cell(0, 1), QString("second"));
        QCOMPARE(cell(1, 0), QString("boris"));
        QCOMPARE(cell(1, 2), QString("05.03.2004 09:07"));
        QCOMPARE(cell(1, 3), QString("04.03.2004 23:05"));
        QCOMPARE(LetterModel()->index(1, 1).data(Qt::DisplayRole).toString(), QString("first"));
        QCOMPARE(LetterModel()->index(1, 2).data(Qt::DisplayRole).toString(), QString("05.03.2004 09:07"));
        QVERIFY(TLetterDelegate::IsBold(LetterModel()->index(0, 0)));
        QVERIFY(!TLetterDelegate::IsBold(LetterModel()->index(1, 0)));

        // The header: four sections, the first at most 300 wide; the folder's
        // shows only for a search over every folder.
        QHeaderView* header = Child<QHeaderView>(*View, "HeaderControl1");
        QCOMPARE(header->count() - header->hiddenSectionCount(), 4);
        QVERIFY(header->isSectionHidden(TLetterListModel::FolderColumn));
        QCOMPARE(header->model()->headerData(2, Qt::Horizontal).toString(), Ru("Получено"));
        // Widths are 100 and 130, and the last section stretches to fill the view.
        QCOMPARE(header->sectionSize(0), 100);
        QCOMPARE(header->sectionSize(1), 130);
        QVERIFY(header->stretchLastSection());
        // Checked only when the viewport is at least 500 wide: there the last section reaches the
        // right edge and is no narrower than the one before it.
        if (Letters()->viewport()->width() >= 500) {
            QCOMPARE(header->sectionPosition(3) + header->sectionSize(3), Letters()->viewport()->width());
            QVERIFY(header->sectionSize(3) >= header->sectionSize(2));
        }
        // Resizing the first section to 400 is held to 300.
        header->resizeSection(0, 400);
        QCOMPARE(header->sectionSize(0), 300);
        header->resizeSection(0, 100);

        // Text starts 4 pixels into its section and ends 8 short of the section's end.
        const QRect title = Letters()->visualRect(LetterModel()->index(0, 1));
        // Column 1 starts where column 0 ends, at 100. Its text starts at 104, and its width is
        // 130 - 8 = 122.
        QCOMPARE(title.left(), 100);
        QCOMPARE(TLetterDelegate::TextRect(title).left(), 104);
        QCOMPARE(TLetterDelegate::TextRect(title).width(), 130 - 8);
        // A section of width 0 hides its column; the next one moves left by its width.
        header->resizeSection(1, 0);
        QVERIFY(TLetterDelegate::TextRect(Letters()->visualRect(LetterModel()->index(0, 1))).isEmpty());
        QCOMPARE(Letters()->visualRect(LetterModel()->index(0, 2)).left(), 100);
        // Whole rows are selected; the list never scrolls sideways.
        Click(0);
        // Moving the current cell to another column still selects the single whole row.
        Letters()->setCurrentIndex(LetterModel()->index(0, 3));
        QCOMPARE(Letters()->selectionModel()->selectedRows().size(), 1); // every column of the row
        QCOMPARE(Letters()->horizontalScrollBar()->value(), 0);
    }

    // a and b are unread and c is read; rows are c, b, a. Only a letter still current when the
    // interval ends is marked.
    void readTimerMarksOnlyTheStillCurrentLetter() {
        Box->Inbox.Add(MakeLetter("boris", "a", false));
        Box->Inbox.Add(MakeLetter("boris", "b", false));
        Box->Inbox.Add(MakeLetter("boris", "c", true));
        TLetter* a = Box->Inbox[0];
        TLetter* b = Box->Inbox[1];
        View->ReadTimer()->setInterval(3000);
        View->Rebuild();
        Show(0); // rows: c, b, a

        Click(2);
        QCOMPARE(Child<QLineEdit>(*View, "KMTitle")->text(), QString("a"));
        QCOMPARE(View->PendingReadLetter(), a);
        QVERIFY(View->ReadTimer()->isActive());
        // Choosing another unread letter restarts the interval for it.
        Click(1); // another unread letter: the interval starts again for it
        QCOMPARE(View->PendingReadLetter(), b);
        // A read letter leaves the pending letter and the running timer as they were.
        Click(0); // a read letter leaves the pending one and the timer alone
        QCOMPARE(View->PendingReadLetter(), b);
        QVERIFY(View->ReadTimer()->isActive());
        // Fires the timeout at once instead of waiting 3000 ms. c is current, so neither a nor b
        // is marked.
        QVERIFY(QMetaObject::invokeMethod(View->ReadTimer(), "timeout")); // the interval ends while c is current
        QVERIFY(!View->ReadTimer()->isActive());
        QCOMPARE(a->Read, std::uint8_t(0));
        QCOMPARE(b->Read, std::uint8_t(0));

        Click(1);
        // Half the interval has passed and b is still unread. It is marked within the next 3000
        // ms, and the caption then counts only a.
        QTest::qWait(1500);
        QCOMPARE(b->Read, std::uint8_t(0));
        QTRY_COMPARE_WITH_TIMEOUT(b->Read, std::uint8_t(1), 3000);
        QCOMPARE(a->Read, std::uint8_t(0));
        QCOMPARE(View->Caption(), QString("Zimlo - 1"));

        // Interval 0: read the moment it is shown.
        View->ReadTimer()->setInterval(0);
        Click(2);
        QCOMPARE(a->Read, std::uint8_t(1));
        QCOMPARE(View->Caption(), QString("Zimlo"));
    }

    // l0, l2 and l4 are read, since the digits' codes are even. Deleting in Inbox moves letters to
    // Deleted; deleting in Deleted destroys them. The folder counts are checked against the box
    // after each step.
    void deleteMovesToDeletedOrDestroysThere() {
        for (const char* title : {"l0", "l1", "l2", "l3", "l4"})
            Box->Inbox.Add(MakeLetter("boris", title, title[1] % 2 == 0));
        Box->Deleted.Add(MakeLetter("vera", "d0", false));
        View->Rebuild();
        // The folder list's unread counts, kept from before, against a count now.
        const auto countsAreTrue = [this] {
            TMailBoxModel* folders = Child<TMailBoxModel>(*View, "BoxModel");
            for (int row = 0; row < TMailBoxModel::FolderCount; ++row)
                QCOMPARE(folders->index(row).data(TMailBoxModel::UnreadRole).toInt(),
                         TMailBoxModel::FolderOf(*Box, row).UnreadCount());
        };
        countsAreTrue();
        // Rows l4 l3 l2 l1 l0; rows 1 and 2 are l3, unread, and l2, read.
        Show(0, {1, 2}); // rows: l4 l3 l2 l1 l0 -> l3 (unread) and l2 (read)
        Actions.KMLetterDelete->trigger();
        countsAreTrue();
        QCOMPARE(View->Caption(), QString("Zimlo - 1"));
        // l3 and l2 are appended to Deleted in row order, keeping text, sender and read mark.
        // Their Folder now points at Deleted.
        QCOMPARE(Box->Inbox.Count(), 3);
        QCOMPARE(Box->Deleted.Count(), 3);
        QCOMPARE(Box->Deleted[1]->Title, std::string("l3"));
        QCOMPARE(Box->Deleted[1]->Read, std::uint8_t(0));
        QCOMPARE(Box->Deleted[2]->Title, std::string("l2"));
        QCOMPARE(Box->Deleted[2]->Text, std::string("text"));
        QCOMPARE(Box->Deleted[2]->From, std::string("boris"));
        QCOMPARE(Box->Deleted[2]->Read, std::uint8_t(1));
        QCOMPARE(Box->Deleted[2]->Folder, &Box->Deleted);
        // The row at the place of the last removed one is chosen and shown.
        QCOMPARE(SelectedRows(), std::vector<int>({2}));
        QCOMPARE(CurrentLetter()->Title, std::string("l0"));
        QCOMPARE(Child<QLineEdit>(*View, "KMTitle")->text(), QString("l0"));

        // The moved letters are the top rows of Deleted; deleting there destroys them.
        Show(3, {0, 1});
        QCOMPARE(CurrentLetter()->Title, std::string("l2"));
        Actions.KMLetterDelete->trigger();
        countsAreTrue();
        QCOMPARE(Box->Deleted.Count(), 1);
        QCOMPARE(Box->Inbox.Count(), 3);
        QCOMPARE(LetterModel()->rowCount(), 1);
        QVERIFY(Child<QLineEdit>(*View, "KMTitle")->text().isEmpty());

        // A letter being sent is skipped.
        Box->Outbox.Add(MakeLetter("anna", "busy", false));
        // Sending is set on the letter directly, so the forced delete must check it and keep the
        // letter.
        Box->Outbox[0]->Sending = true;
        Show(1, {0});
        TriggerAnyway(Actions.KMLetterDelete);
        QCOMPARE(Box->Outbox.Count(), 1);
        Box->Outbox[0]->Sending = false;
    }

    // Row r is letter 199 - r, so the odd rows are the letters with even titles. After the delete,
    // Sent holds 1, 3 ... 199 in order, at the same addresses. The top selected row, 198, is the
    // first in Deleted.
    void deletingManyKeepsTheOrderOfTheRest() {
        for (int i = 0; i < 200; ++i)
            Box->Sent.Add(MakeLetter("anna", std::to_string(i).c_str(), true));
        View->Rebuild();
        Show(2);
        // Every even letter of the folder: the odd rows (row r is letter 199 - r).
        for (int row = 1; row < 200; row += 2)
            Letters()->selectionModel()->select(LetterModel()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        std::vector<const TLetter*> before;
        for (int i = 0; i < Box->Sent.Count(); ++i)
            before.push_back(Box->Sent[i]);
        Actions.KMLetterDelete->trigger();
        QCOMPARE(Box->Sent.Count(), 100);
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(Box->Sent[i]->Title, std::to_string(2 * i + 1));
            QCOMPARE(Box->Sent[i]->Folder, &Box->Sent);
            // Views and a running sending thread hold letters by address.
            QCOMPARE(Box->Sent[i], before[static_cast<std::size_t>(2 * i + 1)]);
        }
        QCOMPARE(Box->Deleted.Count(), 100);
        QCOMPARE(Box->Deleted[0]->Title, std::string("198"));
        QCOMPARE(LetterModel()->rowCount(), 100);
    }

    // Each line of the letter gets ">> ", empty lines stay empty, and the closing line break adds
    // no quoted line. The quote sits between the greeting and the signature. The title gets "Re:
    // ".
    void replyQuotesALetterEndingWithALineBreak() {
        Box->Inbox.Add(MakeLetter("boris", "Hello", true, "first\r\n\r\nsecond\r\n"));
        View->Rebuild();
        Show(0, {0});
        QVERIFY(Actions.KMLetterAnswerAction->isEnabled());
        // The send request is recorded but not carried out, so the reply stays in Outbox for the
        // checks.
        DispatchPosts = false;
        std::string shown;
        WhenModal<TKMailLetterWin>([&](TKMailLetterWin* editor) {
            shown = editor->MessageText();
            QCOMPARE(editor->ToText(), std::string("boris"));
            QCOMPARE(editor->TitleText(), std::string("Re: Hello"));
            Child<QToolButton>(*editor, "SendButton")->click();
        });
        Actions.KMLetterAnswerAction->trigger();
        const std::string quote = "\r\n>> first\r\n\r\n>> second\r\n\r\n";
        QCOMPARE(shown, Cp("Здравствуйте, boris!") + "\r\n\r\n" + quote + "\r\n\r\n" + Cp("--\r\nC уважением, anna"));
        QCOMPARE(Box->Outbox.Count(), 1);
        const TLetter* reply = Box->Outbox[0];
        QCOMPARE(reply->From, std::string("anna"));
        QCOMPARE(reply->To, std::string("boris"));
        QCOMPARE(reply->Text, shown);
        QCOMPARE(reply->SaveOnly, std::uint8_t(0));
        // The post comes only after the reply's save ends, so this polls. Its WParam is the
        // reply's address.
        QTRY_COMPARE(PostsOf(MSG_SEND_LETTERS), 1);
        QCOMPARE(Posts.back().WParam, reinterpret_cast<std::intptr_t>(reply));
    }

    // In each folder, Open needs a selection, and Answer is enabled only for Inbox.
    void answerIsEnabledInInboxOnly() {
        Box->Inbox.Add(MakeLetter("boris", "in", true));
        Box->Outbox.Add(MakeLetter("anna", "out", false));
        Box->Sent.Add(MakeLetter("anna", "sent", true));
        Box->Deleted.Add(MakeLetter("vera", "del", true));
        View->Rebuild();
        for (int folder = 0; folder < 4; ++folder) {
            Show(folder);
            QVERIFY(!Actions.KMLetterAnswerAction->isEnabled());
            QVERIFY(!Actions.KMLetterOpen->isEnabled());
            Click(0);
            QCOMPARE(Actions.KMLetterAnswerAction->isEnabled(), folder == 0);
            QVERIFY(Actions.KMLetterOpen->isEnabled());
            QVERIFY(Actions.KMLetterSelectAll->isEnabled());
        }
        // A letter being sent disables the commands of rule A.
        Box->Sent[0]->Sending = true;
        Show(2);
        Click(0);
        for (QAction* action :
             {Actions.KMLetterOpen, Actions.KMLetterForward, Actions.KMLetterDelete, Actions.KMLetterMarkRead})
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        Box->Sent[0]->Sending = false;

        // Logged out: nothing is enabled and the rows and preview are gone.
        Context->Logged = false;
        View->Rebuild();
        QCOMPARE(LetterModel()->rowCount(), 0);
        QVERIFY(Child<QLineEdit>(*View, "KMTitle")->text().isEmpty());
        QVERIFY(!Actions.KMLetterOpen->isEnabled());
        QCOMPARE(View->Caption(), QString("Zimlo"));
        QVERIFY(!Child<TMailBoxModel>(*View, "BoxModel")->index(0).data(TMailBoxModel::ShownRole).toBool());
    }

    // A letter stored with Save is written to disk at once but not sent. It goes only with Send
    // all, which moves it to Sent marked as read. The request reaching the server carries the
    // letter's text.
    void savedOnlyLettersWaitForSendAll() {
        FakeServer server(OkReply(), FakeServer::Mode::CloseAfterReply);
        SetServiceHost(server.HostPort());
        ShowMailFolder(*View, 1);
        WhenModal<TKMailLetterWin>([](TKMailLetterWin* editor) {
            Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
            Child<QComboBox>(*editor, "Title")->setEditText("Draft");
            editor->MessageEnter();
            QTest::keyClicks(Child<QPlainTextEdit>(*editor, "Message"), "later");
            Child<QToolButton>(*editor, "SaveButton")->click();
        });
        Actions.KMLetterNew->trigger();
        QCOMPARE(Box->Outbox.Count(), 1);
        QCOMPARE(Box->Outbox[0]->SaveOnly, std::uint8_t(1));
        QCOMPARE(Box->Outbox[0]->From, std::string("anna"));
        WaitForRun();
        QCOMPARE(OnDisk()->Outbox.Count(), 1); // a new letter is saved at once
        QCOMPARE(LetterModel()->rowCount(), 1);
        QTest::qWait(50);
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), 0);
        QCOMPARE(server.Connections(), 0);

        Actions.KMSendAll->trigger();
        // A fast run may be over before the first poll, so either state ends the wait.
        QTRY_VERIFY(View->Busy() || Box->Sent.Count() == 1);
        WaitForRun();
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(Box->Outbox.Count(), 0);
        QCOMPARE(Box->Sent.Count(), 1);
        QCOMPARE(Box->Sent[0]->Read, std::uint8_t(1));
        QCOMPARE(Context->Count.Running(), 0);
        QVERIFY(server.Requests()[0].find("later") != std::string::npos);
        QVERIFY(Dialogs::Shown().empty());
    }

    // "Отправить все письма" while a letter's save runs waits for that save:
    // no letter goes out before kmail.bin holds it.
    void sendAllWaitsForTheSaveOfALetterJustWritten() {
        FakeServer server(OkReply(), FakeServer::Mode::CloseAfterReply);
        SetServiceHost(server.HostPort());
        TheHost->Hold();
        WhenModal<TKMailLetterWin>([](TKMailLetterWin* editor) {
            Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
            Child<QComboBox>(*editor, "Title")->setEditText("fresh");
            Child<QToolButton>(*editor, "SaveButton")->click();
        });
        Actions.KMLetterNew->trigger();
        Actions.KMSendAll->trigger();
        QTest::qWait(50);
        QVERIFY(!Box->Busy); // no run has started
        QCOMPARE(Context->Count.Running(), 1);

        // Once released, the save lands, and the run then sends the letter and stores it in Sent
        // on disk.
        TheHost->Release();
        QTRY_COMPARE(Box->Sent.Count(), 1);
        WaitForRun();
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(Box->Outbox.Count(), 0);
        QCOMPARE(OnDisk()->Sent.Count(), 1);
    }

    // A letter whose earlier sending got no verdict says so in its row, and goes
    // out again only when the user answers Yes.
    void aMarkedLetterShowsItsMarkAndAsksBeforeGoingAgain() {
        FakeServer server(OkReply(), FakeServer::Mode::CloseAfterReply);
        SetServiceHost(server.HostPort());
        TLetter* letter = Box->Outbox[Box->Outbox.Add(MakeLetter("anna", "maybe", true))];
        letter->To = "boris";
        Context->Marks.Add(TKMSendThread::MarkOf(*letter));
        Show(1);
        const QModelIndex title = LetterModel()->index(0, 1);
        QCOMPARE(title.data().toString(), QStringLiteral("maybe — возможно, уже отправлено"));
        QVERIFY(title.data(TLetterListModel::MaybeSentRole).toBool());

        Dialogs::SetNextAnswer(QMessageBox::No);
        Actions.KMSendAll->trigger();
        QTRY_COMPARE(Dialogs::Shown().size(), std::size_t(1));
        WaitForRun();
        QCOMPARE(server.Connections(), 0);
        QCOMPARE(Box->Outbox.Count(), 1);
        QVERIFY(Dialogs::Shown()[0].Text.startsWith(QStringLiteral("Письмо «maybe» для boris отмечено")));
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Question);

        Dialogs::SetNextAnswer(QMessageBox::Yes);
        Actions.KMSendAll->trigger();
        QTRY_COMPARE(Box->Sent.Count(), 1);
        WaitForRun();
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(Box->Sent.Count(), 1);
        QVERIFY(Context->Marks.Empty());
        Show(2);
        QVERIFY(!LetterModel()->index(0, 1).data(TLetterListModel::MaybeSentRole).toBool());
    }

    // The fake server's delayed reply keeps the first run going while the second letter is
    // written. The second letter's save must not undo the first letter's move to Sent, nor the run
    // drop the second letter.
    void aLetterWrittenDuringARunStaysInOutbox() {
        // The reply comes slowly, so the run is still going while the second letter is written.
        FakeServer server(FakeServer::Script{
            {"HTTP/1.1 200 OK\r\n", "\r\n<status>OK</status>"}, FakeServer::Mode::CloseAfterReply, 700});
        SetServiceHost(server.HostPort());
        ShowMailFolder(*View, 1);
        const auto write = [this](const char* title) {
            WhenModal<TKMailLetterWin>([title](TKMailLetterWin* editor) {
                Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
                Child<QComboBox>(*editor, "Title")->setEditText(title);
                Child<QToolButton>(*editor, "SendButton")->click();
            });
            Actions.KMLetterNew->trigger();
        };
        write("first");
        QTRY_VERIFY(Box->Busy);
        QCOMPARE(Context->Count.Running(), 1);
        // Its save runs beside the sending run: neither undoes the other's letter.
        write("second");
        QCOMPARE(Box->Outbox.Count(), 2);
        WaitForRun();
        const auto disk = OnDisk();
        QCOMPARE(disk->Sent.Count(), 1);
        QCOMPARE(disk->Outbox.Count(), 1);
        QCOMPARE(disk->Outbox[0]->Title, std::string("second"));
        // Each letter asked for sending once it was saved. Only the first went out, so there was
        // one connection, and the second stays in Outbox in memory and on disk.
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), 2);
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(Box->Sent.Count(), 1);
        QCOMPARE(Box->Sent[0]->Title, std::string("first"));
        QCOMPARE(Box->Outbox.Count(), 1);
        QCOMPARE(Box->Outbox[0]->Title, std::string("second"));
        QCOMPARE(Context->Count.Running(), 0);
    }

    // While the box is busy, opening an Outbox letter does nothing and shows nothing. Otherwise it
    // opens in the editor with its text as it stands.
    void outgoingLettersOpenInTheEditorUnlessARunIsGoing() {
        Box->Outbox.Add(MakeLetter("anna", "draft", false, "old text"));
        Box->Outbox[0]->SaveOnly = 1;
        Box->Outbox[0]->To = "boris";
        View->Rebuild();
        Show(1, {0});
        DispatchPosts = false;

        Box->Busy = true;
        Actions.KMLetterOpen->trigger(); // nothing opens, nothing is shown
        QVERIFY(Dialogs::Shown().empty());
        Box->Busy = false;

        WhenModal<TKMailLetterWin>([](TKMailLetterWin* editor) {
            QVERIFY(editor->TemplatesDone);
            QCOMPARE(editor->MessageText(), std::string("old text"));
            editor->MessageEnter();
            Child<QPlainTextEdit>(*editor, "Message")->setPlainText("new text");
            Child<QToolButton>(*editor, "SendButton")->click();
        });
        // Return is the Open shortcut, so the key on the list opens the editor.
        QTest::keyClick(Letters(), Qt::Key_Return);
        const TLetter* letter = Box->Outbox[0];
        // Sending clears SaveOnly and keeps the letter's times. The preview shows the new text,
        // and the post carries the letter's address.
        QCOMPARE(letter->Text, std::string("new text"));
        QCOMPARE(letter->SaveOnly, std::uint8_t(0));
        QCOMPARE(letter->Time, EncodeDateTime(2004, 3, 5, 9, 7, 0, 0)); // its date-times stay
        QCOMPARE(Child<QPlainTextEdit>(*View, "KMailLetter")->toPlainText(), QString("new text"));
        QTRY_COMPARE(PostsOf(MSG_SEND_LETTERS), 1);
        QCOMPARE(Posts.back().WParam, reinterpret_cast<std::intptr_t>(letter));
    }

    // Whatever the editor hands over is in kmail.bin once its save has ended,
    // and only then goes to sending: a reply, a forward and an Outbox letter
    // edited again, stored with either button.
    void editedLettersAreOnDiskBeforeSending_data() {
        // Each row pairs a command (reply, forward or edit) with the editor button that stores the
        // result.
        QTest::addColumn<QString>("command"); // reply, forward, edit
        QTest::addColumn<QString>("button");
        QTest::newRow("reply, saved only") << "reply"
                                           << "SaveButton";
        QTest::newRow("reply, sent") << "reply"
                                     << "SendButton";
        QTest::newRow("forward, saved only") << "forward"
                                             << "SaveButton";
        QTest::newRow("Outbox letter, saved only") << "edit"
                                                   << "SaveButton";
        QTest::newRow("Outbox letter, sent") << "edit"
                                             << "SendButton";
    }
    // A reply or forward adds a second Outbox letter, while an edit replaces the saved draft.
    // Either way, the last letter on disk has the new recipient and text, and that recipient is
    // last in RecentTo.
    void editedLettersAreOnDiskBeforeSending() {
        QFETCH(QString, command);
        QFETCH(QString, button);
        Box->Inbox.Add(MakeLetter("boris", "Hello", true, "original"));
        TLetter draft = MakeLetter("anna", "draft", true, "old text");
        draft.To = "vera";
        draft.SaveOnly = 1;
        Box->Outbox.Add(draft);
        // The draft is on disk first, so the count on disk shows whether an edit added a letter or
        // replaced it.
        Box->Save();
        View->Rebuild();
        Show(command == "edit" ? 1 : 0, {0});
        DispatchPosts = false;
        WhenModal<TKMailLetterWin>([&](TKMailLetterWin* editor) {
            Child<QComboBox>(*editor, "UserTo")->setEditText("gleb");
            editor->MessageEnter();
            Child<QPlainTextEdit>(*editor, "Message")->setPlainText("kept text");
            Child<QToolButton>(*editor, button.toLatin1().constData())->click();
        });
        if (command == "reply")
            Actions.KMLetterAnswerAction->trigger();
        else if (command == "forward")
            Actions.KMLetterForward->trigger();
        else
            Actions.KMLetterOpen->trigger();
        // The save runs on: the window answers meanwhile, nothing is sent yet.
        QVERIFY(View->Busy());
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), 0);

        WaitForRun();
        const auto disk = OnDisk();
        QCOMPARE(disk->Outbox.Count(), command == "edit" ? 1 : 2);
        const TLetter& stored = *disk->Outbox[disk->Outbox.Count() - 1];
        QCOMPARE(stored.To, std::string("gleb"));
        QCOMPARE(stored.Text, std::string("kept text"));
        QCOMPARE(int(stored.SaveOnly), button == "SaveButton" ? 1 : 0);
        QCOMPARE(disk->RecentTo.back(), std::string("gleb"));
        // Only the Send button asks for sending, and only after the save, naming the last Outbox
        // letter.
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), button == "SendButton" ? 1 : 0);
        if (button == "SendButton")
            QCOMPARE(Posts.back().WParam, reinterpret_cast<std::intptr_t>(Box->Outbox[Box->Outbox.Count() - 1]));
    }

    // A reply whose save fails: the error is shown, the letter waits in Outbox
    // (in memory) and is not handed to sending, not even by "Отправить все
    // письма", which tries the save again first and sends once it lands.
    void aLetterNotSavedIsNotSent() {
        FakeServer server(OkReply(), FakeServer::Mode::CloseAfterReply);
        SetServiceHost(server.HostPort());
        Box->Inbox.Add(MakeLetter("boris", "Hello", true, "original"));
        View->Rebuild();
        Show(0, {0});
        // A plain file named blocker cannot be a directory, so writing blocker/kmail.bin fails.
        const QString blocker = QDir(Home.path()).filePath("blocker");
        QFile(blocker).open(QIODevice::WriteOnly);
        Box->FileName = (blocker + "/kmail.bin").toStdString();
        DispatchPosts = false;
        WhenModal<TKMailLetterWin>([](TKMailLetterWin* editor) { Child<QToolButton>(*editor, "SendButton")->click(); });
        Actions.KMLetterAnswerAction->trigger();
        WaitForRun();
        // One write error is shown. The reply stays in Outbox in memory and is not posted for
        // sending.
        QCOMPARE(ShownTexts(), QStringList{Ru("Ошибка записи файла")});
        QCOMPARE(Box->Outbox.Count(), 1);
        QTest::qWait(20);
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), 0);

        DispatchPosts = true;
        // Send all saves again first; the second failure shows a second error and nothing reaches
        // the server.
        Actions.KMSendAll->trigger();
        QTRY_COMPARE(ShownTexts().size(), 2);
        WaitForRun();
        QCOMPARE(ShownTexts(), (QStringList{Ru("Ошибка записи файла"), Ru("Ошибка записи файла")}));
        QTest::qWait(20);
        QCOMPARE(server.Connections(), 0);
        QCOMPARE(Box->Outbox.Count(), 1);

        // With the path restored, Send all's save lands and the letter is sent. No further error
        // is shown.
        Box->FileName = QDir(Home.path()).filePath("kmail.bin").toStdString();
        Actions.KMSendAll->trigger();
        QTRY_COMPARE(Box->Sent.Count(), 1);
        WaitForRun();
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(OnDisk()->Sent.Count(), 1);
        QCOMPARE(ShownTexts().size(), 2);
    }

    // A letter written while the save of the one before still runs waits for
    // the next save; both land, and each goes to sending once it is on disk.
    void lettersWrittenInARowAllLandThenGoToSending() {
        Box->Save();
        DispatchPosts = false;
        TheHost->Hold(); // the first save cannot finish before the second letter
        for (const char* title : {"one", "two"}) {
            WhenModal<TKMailLetterWin>([title](TKMailLetterWin* editor) {
                Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
                Child<QComboBox>(*editor, "Title")->setEditText(title);
                Child<QToolButton>(*editor, "SendButton")->click();
            });
            Actions.KMLetterNew->trigger();
        }
        QCOMPARE(Box->Outbox.Count(), 2);
        QVERIFY(View->Busy());
        QCOMPARE(Context->Count.Running(), 1);
        QCOMPARE(OnDisk()->Outbox.Count(), 0);
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), 0);

        TheHost->Release();
        WaitForRun();
        const auto disk = OnDisk();
        QCOMPARE(disk->Outbox.Count(), 2);
        QCOMPARE(disk->Outbox[0]->Title, std::string("one"));
        QCOMPARE(disk->Outbox[1]->Title, std::string("two"));
        // Each letter is posted once it is on disk, in the order written, with its own address.
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), 2);
        QCOMPARE(Posts[0].WParam, reinterpret_cast<std::intptr_t>(Box->Outbox[0]));
        QCOMPARE(Posts[1].WParam, reinterpret_cast<std::intptr_t>(Box->Outbox[1]));
        QCOMPARE(Context->Count.Running(), 0);
    }

    // A letter edited again, or deleted, before its save ends is not sent as
    // it was handed over: the edit goes with its own save, a deleted one not
    // at all.
    void aLetterChangedDuringItsSaveGoesOnlyAsItIsNow() {
        TLetter draft = MakeLetter("anna", "draft", true, "old text");
        draft.To = "vera";
        Box->Outbox.Add(draft);
        Box->Outbox.Add(MakeLetter("anna", "doomed", true));
        Box->Outbox[1]->To = "vera";
        Box->Save();
        View->Rebuild();
        DispatchPosts = false;
        TheHost->Hold();
        const TLetter* kept = Box->Outbox[0];
        const TLetter* doomed = Box->Outbox[1];
        // Shows Outbox, finds the row holding the letter and selects only that row.
        const auto select = [this](const TLetter* letter) {
            Show(1);
            for (int row = 0; row < LetterModel()->rowCount(); ++row)
                if (LetterModel()->Letter(row) == letter)
                    Show(1, {row});
        };
        const auto edit = [&](const TLetter* letter, const char* text, const char* button) {
            select(letter);
            WhenModal<TKMailLetterWin>([text, button](TKMailLetterWin* editor) {
                editor->MessageEnter();
                Child<QPlainTextEdit>(*editor, "Message")->setPlainText(text);
                Child<QToolButton>(*editor, button)->click();
            });
            Actions.KMLetterOpen->trigger();
        };
        edit(kept, "first edit", "SendButton");
        edit(doomed, "sent away", "SendButton");
        edit(kept, "second edit", "SaveButton");
        select(doomed);
        Actions.KMLetterDelete->trigger();
        QCOMPARE(Box->Outbox.Count(), 1);

        TheHost->Release();
        WaitForRun();
        QCOMPARE(PostsOf(MSG_SEND_LETTERS), 0);
        const auto disk = OnDisk();
        QCOMPARE(disk->Outbox.Count(), 1);
        QCOMPARE(disk->Outbox[0]->Text, std::string("second edit"));
        QCOMPARE(disk->Outbox[0]->SaveOnly, std::uint8_t(1));
    }

    // Row 0 is "drop", the newest. The viewer's time field shows hours and minutes without leading
    // zeros.
    void viewerChoicesAreCarriedOut() {
        Box->Inbox.Add(MakeLetter("boris", "keep", false));
        Box->Inbox.Add(MakeLetter("vera", "drop", false));
        View->Rebuild();
        Show(0, {0});
        WhenModal<TKMShowLetterWin>([](TKMShowLetterWin* viewer) {
            QCOMPARE(Child<QLineEdit>(*viewer, "Title")->text(), QString("drop"));
            QCOMPARE(Child<QLineEdit>(*viewer, "Time")->text(), QString("05.03.2004 9:7"));
            Child<QToolButton>(*viewer, "SpeedButton3")->click(); // the sender into the contacts; the window stays
            QVERIFY(viewer->isVisible());
            viewer->close();
        });
        Actions.KMLetterOpen->trigger();
        QCOMPARE(Box->Contacts.IndexOf("vera"), 0);
        QCOMPARE(Box->Inbox.Count(), 2);
        QCOMPARE(Box->Inbox[1]->Read, std::uint8_t(0)); // the viewer does not mark it read

        WhenModal<TKMShowLetterWin>(
            [](TKMShowLetterWin* viewer) { Child<QToolButton>(*viewer, "SpeedButton2")->click(); });
        Actions.KMLetterOpen->trigger();
        QCOMPARE(Box->Inbox.Count(), 1);
        QCOMPARE(Box->Deleted.Count(), 1);
        QCOMPARE(Box->Deleted[0]->Title, std::string("drop"));
        QCOMPARE(CurrentLetter()->Title, std::string("keep"));
        QCOMPARE(Child<QLineEdit>(*View, "KMTitle")->text(), QString("keep"));
    }

    // Rows are c, b, a. A right click on row 2 replaces the selection of rows 0 and 1 with row 2
    // alone, which shows a.
    void rightClickSelectsTheRowUnderThePointer() {
        for (const char* title : {"a", "b", "c"})
            Box->Inbox.Add(MakeLetter("boris", title, true));
        View->Rebuild();
        Show(0, {0, 1});
        const QPoint point = Letters()->visualRect(LetterModel()->index(2, 1)).center();
        QTest::mouseClick(Letters()->viewport(), Qt::RightButton, {}, point);
        // The mouse click alone does not bring up the menu, so a context-menu event is sent to the
        // viewport.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, point, Letters()->viewport()->mapToGlobal(point));
        QApplication::sendEvent(Letters()->viewport(), &menu);
        QTRY_VERIFY(Child<QMenu>(*View, "KMPopup")->isVisible());
        Child<QMenu>(*View, "KMPopup")->close();
        QCOMPARE(SelectedRows(), std::vector<int>({2}));
        QCOMPARE(CurrentLetter()->Title, std::string("a"));
        QCOMPARE(Child<QLineEdit>(*View, "KMTitle")->text(), QString("a"));
        QCOMPARE(Child<QMenu>(*View, "KMPopup")->defaultAction(), Actions.KMLetterOpen);
    }

    // Shortcuts are window-wide. Ctrl+A and Ctrl+M act on the list; Delete acts even with the
    // other tab current, and both letters reach Deleted marked as read.
    void shortcutsActWhicheverTabIsShown() {
        Box->Inbox.Add(MakeLetter("boris", "a", false));
        Box->Inbox.Add(MakeLetter("boris", "b", false));
        View->Rebuild();
        Show(0);
        QTest::keyClick(Letters(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(SelectedRows(), std::vector<int>({0, 1}));
        QTest::keyClick(Letters(), Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(Box->Inbox.UnreadCount(), 0);
        QCOMPARE(View->Caption(), QString("Zimlo"));

        Tabs->setCurrentIndex(0);
        QTest::keyClick(Tabs->currentWidget(), Qt::Key_Delete);
        QCOMPARE(Box->Inbox.Count(), 0);
        QCOMPARE(Box->Deleted.Count(), 2);
        QCOMPARE(Box->Deleted[0]->Read, std::uint8_t(1));

        // Del from the preview text too.
        Tabs->setCurrentWidget(View);
        Show(3, {0});
        // Delete typed in the preview also deletes. In Deleted, this destroys the selected letter.
        Child<QPlainTextEdit>(*View, "KMailLetter")->setFocus();
        QTest::keyClick(Child<QPlainTextEdit>(*View, "KMailLetter"), Qt::Key_Delete);
        QCOMPARE(Box->Deleted.Count(), 1);

        Actions.KMCheck->trigger();
        // The check command asks the context for one check of the mail kind.
        QCOMPARE(Context->Checks, std::vector<std::uint8_t>({ckKMail}));
    }

    // Moving b to Sent behind the model's back leaves the rows as they were. Row 1 then gives a
    // null letter and no data, and Delete turns off and removes nothing even when forced.
    void rowsNeverReadALetterThatLeftTheFolder() {
        for (const char* title : {"a", "b", "c"})
            Box->Outbox.Add(MakeLetter("anna", title, false));
        View->Rebuild();
        Show(1, {1}); // rows: c b a
        // As the sending thread does on the main thread: b moves to Sent.
        const TLetter* b = Box->Outbox[1];
        Box->Sent.Add(*b);
        Box->Outbox.Remove(b);
        QCOMPARE(LetterModel()->rowCount(),
                 3); // the rows stay until the folder is shown again
        QCOMPARE(LetterModel()->Letter(1), nullptr);
        QVERIFY(!LetterModel()->index(1, 0).data(TLetterListModel::ColumnRole + 1).isValid());
        QCOMPARE(LetterModel()->Letter(0)->Title, std::string("c"));
        QCOMPARE(LetterModel()->Letter(2)->Title, std::string("a"));
        View->UpdateCommands();
        QVERIFY(!Actions.KMLetterDelete->isEnabled());
        TriggerAnyway(Actions.KMLetterDelete); // nothing to delete
        QCOMPARE(Box->Outbox.Count(), 2);
        QCOMPARE(Box->Deleted.Count(), 0);
        // Repaints rows while one of them has no letter.
        Letters()->viewport()->repaint();
    }

    // Every digit of a large count shows: the folder list is as wide as its rows.
    void largeFolderCountsShowWhole() {
        // 100000 letters in Deleted give a six-digit count. The list must grow until the last
        // digit fits.
        for (int i = 0; i < 100000; ++i)
            Box->Deleted.Add(TLetter(0.0));
        View->Rebuild();
        auto* boxes = View->findChild<QListView*>("KMailBoxes");
        QVERIFY(boxes);
        QCOMPARE(boxes->model()->index(3, 0).data(TMailBoxModel::CountRole).toInt(), 100000);
        QTRY_VERIFY2(boxes->viewport()->width() >= CountEnd(boxes->font(), 100000),
                     qPrintable(QString::number(boxes->viewport()->width())));
    }

    void folderListGrowsWithItsLargestCount_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("100000") << 100000;
        QTest::newRow("1234567") << 1234567;
    }

    // A plain splitter and model stand in for the tab, with counts 0 to 3 at first and the list
    // sized to 60. FitList must keep the list wide enough for the largest count, both now and
    // after a row's count grows.
    void folderListGrowsWithItsLargestCount() {
        QFETCH(int, count);
        QSplitter splitter;
        auto* list = new QListView(&splitter);
        splitter.addWidget(list);
        splitter.addWidget(new QWidget(&splitter));
        splitter.setChildrenCollapsible(false);
        QStandardItemModel model(4, 1);
        for (int row = 0; row < 4; ++row) {
            model.setData(model.index(row, 0), Ru("Отправленные"), Qt::DisplayRole);
            model.setData(model.index(row, 0), true, TMailBoxModel::ShownRole);
            model.setData(model.index(row, 0), 1, TMailBoxModel::UnreadRole);
            model.setData(model.index(row, 0), row, TMailBoxModel::CountRole);
        }
        list->setModel(&model);
        list->setItemDelegate(new TMailBoxDelegate(list));
        TMailBoxDelegate::FitList(*list);
        splitter.resize(800, 200);
        splitter.setSizes({60, 740});
        splitter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splitter));
        QVERIFY(list->viewport()->width() >= CountEnd(list->font(), 3));

        // Raising one row's count must widen the list and that row's size hint to fit every digit.
        model.setData(model.index(2, 0), count, TMailBoxModel::CountRole);
        QTRY_VERIFY2(list->viewport()->width() >= CountEnd(list->font(), count),
                     qPrintable(QString::number(list->viewport()->width())));
        QStyleOptionViewItem option;
        option.font = list->font();
        QVERIFY(list->itemDelegate()->sizeHint(option, model.index(2, 0)).width() >= CountEnd(list->font(), count));
    }
};

// Creates the application object and runs the private slots in order, calling init() and cleanup()
// around each one.
QTEST_MAIN(KMailWinTest)
#include "kmailwin_test.moc"
