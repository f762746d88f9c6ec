/*
 * Drives the search fields of the mail window and the entries tab through real widgets and checks
 * what the lists and previews show. For each test function, SearchTest builds a fresh mailbox,
 * user params, host and main window around a TKMailWin. It fills the folders with six letters and
 * reads the shown rows back from the letter model. Queries are typed key by key and the filtered
 * list is awaited with QTRY, because the search runs coalesced rather than per key.
 * EntriesSearchTest uses the posts and params of EntriesHome to check the same behaviour on the
 * entries tab, and main runs both test objects.
 */
#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/search/search.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "core/workers/host.h"
#include "support/uidialogs.h"
#include "support/uientries.h"
#include "support/uientriescontext.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "support/uimailcontext.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/searchfield.h"
#include "ui/entries/entriestab.h"
#include "ui/entries/postlistmodel.h"
#include "ui/entries/postlistview.h"
#include "ui/mail/kmailwin.h"
#include "ui/mail/kmshowletter.h"
#include "ui/mail/lettermodel.h"
#include "ui/mail/mailboxmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// A letter whose fields are given in UTF-8, stored as the store keeps them.
TLetter Letter(const char* from, const char* title, const char* text, const char* to = "anna") {
    // Every letter gets the same fixed time, so the expected row orders rest on arrival alone: the
    // list shows the last added first, e.g. t3, ЕЛКА, t1, t0.
    TLetter letter(EncodeDateTime(2004, 3, 5, 9, 7, 0, 0));
    letter.From = Utf8ToCp1251(from);
    letter.To = Utf8ToCp1251(to);
    letter.Title = Utf8ToCp1251(title);
    letter.Text = Utf8ToCp1251(text);
    letter.Read = 1;
    return letter;
}

using Ranges = std::vector<std::pair<int, int>>;

// Types text key by key as a keyboard does; QTest's own typing knows only ASCII.
void KeyClicks(QWidget* widget, const QString& text) {
    // Each QChar goes out as its own press and release carrying only text, so the widget inserts
    // exactly that character whatever the keyboard layout.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers at once, but the search it triggers is coalesced, so callers still
        // pump the event loop or retry with QTRY.
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Turns each extra selection into a (start, length) pair in the view's order; "про ёлку" marked
// for "ёлк" gives {4, 3}.
Ranges MarkedRanges(const QPlainTextEdit& view) {
    Ranges ranges;
    for (const QTextEdit::ExtraSelection& mark : view.extraSelections())
        ranges.emplace_back(mark.cursor.selectionStart(), mark.cursor.selectionEnd() - mark.cursor.selectionStart());
    return ranges;
}

} // namespace

// Needed so QTest::addColumn<Ranges> and QFETCH accept the vector of pairs.
Q_DECLARE_METATYPE(Ranges)

class SearchTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Home;
    std::unique_ptr<TKMailBox> Box;
    std::unique_ptr<TMyParams> Params;
    std::unique_ptr<QtHost> TheHost;
    std::unique_ptr<QMainWindow> Window;
    // Owned by Window through setCentralWidget, and Context points into the context the view owns;
    // both are valid only between init and cleanup.
    TKMailWin* View = nullptr;
    TestMailContext* Context = nullptr;
    TMailActions Actions;

    // Looked up by object name on every call, so they always follow the View of the current test.
    QTableView* Letters() const { return Child<QTableView>(*View, "KMailLetters"); }
    TLetterListModel* Model() const { return Child<TLetterListModel>(*View, "LetterModel"); }
    TSearchField* Field() const { return Child<TSearchField>(*View, "SearchField"); }
    QCheckBox* AllFolders() const { return Child<QCheckBox>(*View, "SearchAllFolders"); }

    // The shown rows as "title" (or "title@folder" with the folder column), top down.
    QStringList Rows() const {
        QStringList rows;
        // The folder column is shown only while a query runs over all folders, so only then does a
        // row read like "t1@Входящие".
        const bool folders = !Letters()->isColumnHidden(TLetterListModel::FolderColumn);
        for (int row = 0; row < Model()->rowCount(); ++row) {
            // Column 1 holds the title, as the expected strings of the tests show.
            QString text = Model()->index(row, 1).data().toString();
            if (folders)
                text += "@" + Model()->index(row, TLetterListModel::FolderColumn).data().toString();
            rows << text;
        }
        return rows;
    }

    // Types text into the search field as the user does, and lets the list follow.
    void Type(const QString& text) {
        Field()->setFocus();
        KeyClicks(Field(), text);
        // One turn of the loop may not be enough for the coalesced search, so callers compare with
        // QTRY_COMPARE.
        QCoreApplication::processEvents();
    }

    void Select(int row) {
        // ClearAndSelect with Rows makes the row both current and the only selection, as a click
        // does; the preview and the title field follow it.
        Letters()->selectionModel()->setCurrentIndex(Model()->index(row, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // The tests use index 0 for Inbox, 2 for Sent and 3 for Deleted; the count comes from the
    // folder list's CountRole.
    int FolderCount(int folder) const {
        QListView* folders = Child<QListView>(*View, "KMailBoxes");
        return folders->model()->index(folder, 0).data(TMailBoxModel::CountRole).toInt();
    }

    // Inbox t0..t3, Sent s0, Deleted d0, in that order of arrival.
    void AddLetters() {
        Box->Inbox.Add(Letter("boris", "t0", "Привет, Анна"));
        Box->Inbox.Add(Letter("vera", "t1", "ёлка в парке"));
        Box->Inbox.Add(Letter("gleb", "ЕЛКА", "Hello World"));
        Box->Inbox.Add(Letter("boris", "t3", "отчёт за март"));
        Box->Sent.Add(Letter("anna", "s0", "про ёлку", "boris"));
        Box->Deleted.Add(Letter("boris", "d0", "старая Елка"));
        // The box was changed directly and sends no notice, so Rebuild makes the view reread all
        // folders.
        View->Rebuild();
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        // Commands such as delete may ask a question; answered automatically, they do not wait for
        // a user.
        Dialogs::SetAutoAnswer(true);
    }

    void init() {
        Box = std::make_unique<TKMailBox>("anna", QDir(Home.path()).filePath("kmail.bin").toStdString());
        Params = std::make_unique<TMyParams>("anna", QDir(Home.path()).filePath("user.cfg").toStdString());
        Params->Login = "anna";
        TheHost = std::make_unique<QtHost>();
        TheHost->SetPauseMs(0);
        TheHost->SetPostHandler([](unsigned, std::intptr_t) {});
        Window = std::make_unique<QMainWindow>();
        Actions = BareMailActions(*Window);
        auto context = std::make_unique<TestMailContext>(*Box, *Params, *TheHost);
        Context = context.get();
        // Created with new because setCentralWidget hands it to Window; the context is moved in,
        // so the raw Context pointer must be taken before.
        View = new TKMailWin(std::move(context), Actions);
        Window->setCentralWidget(View);
        Window->resize(800, 500);
        Window->show();
        Window->activateWindow();
        // Focus only moves inside an active window, and several tests check hasFocus.
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
        AddLetters();
    }

    // Window goes first, so the view and its context, built on the host, are gone before the host.
    void cleanup() {
        Window.reset();
        TheHost.reset();
    }

    void typingFiltersTheFolder_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        // The rows show that the match ignores case for Cyrillic and Latin, treats е and ё alike,
        // and needs every blank-separated word somewhere among sender, recipient, title or text.
        // In "boris парке" the word парке is only in t1, which vera sent, so nothing is shown.
        // "anna" is the recipient of all four.
        QTest::newRow("text") << "привет" << QStringList{"t0"};
        QTest::newRow("upper case") << "ПРИВЕТ" << QStringList{"t0"};
        QTest::newRow("latin case") << "hELLO" << QStringList{Ru("ЕЛКА")};
        QTest::newRow("е finds ё and title") << "елка" << QStringList{Ru("ЕЛКА"), "t1"};
        QTest::newRow("ё finds е") << "Ёлка" << QStringList{Ru("ЕЛКА"), "t1"};
        QTest::newRow("ё inside a word") << "отчет" << QStringList{"t3"};
        QTest::newRow("sender and text") << "boris март" << QStringList{"t3"};
        QTest::newRow("every word needed") << "boris парке" << QStringList{};
        QTest::newRow("recipient") << "anna" << QStringList{"t3", Ru("ЕЛКА"), "t1", "t0"};
        QTest::newRow("part of a word") << "арк" << QStringList{"t1"};
        QTest::newRow("no match") << "zzz" << QStringList{};
        QTest::newRow("blanks only") << "   " << QStringList{"t3", Ru("ЕЛКА"), "t1", "t0"};
    }

    void typingFiltersTheFolder() {
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        Type(query);
        QTRY_COMPARE(Rows(), rows);
        // The folders' captions count their own letters, not the found ones.
        QCOMPARE(FolderCount(0), 4);
        // Deleted still counts its one letter although the query is run on Inbox.
        QCOMPARE(FolderCount(3), 1);
    }

    // "елк" stays in the field across folders: Deleted shows d0 ("старая Елка"), folder 1 shows
    // nothing, and Escape empties the field and brings back all four Inbox letters.
    void escRestoresTheWholeFolderAndFolderChangesKeepTheQuery() {
        Type(Ru("елк"));
        QTRY_COMPARE(Rows(), (QStringList{Ru("ЕЛКА"), "t1"}));
        ShowMailFolder(*View, 3);
        QTRY_COMPARE(Rows(), QStringList{"d0"});
        ShowMailFolder(*View, 1);
        QCOMPARE(Rows(), QStringList{});
        ShowMailFolder(*View, 0);
        QTest::keyClick(Field(), Qt::Key_Escape);
        QVERIFY(Field()->text().isEmpty());
        QCOMPARE(Rows(), (QStringList{"t3", Ru("ЕЛКА"), "t1", "t0"}));
    }

    void ctrlFFocusesTheFieldFromTheList() {
        Letters()->setFocus();
        QVERIFY(Letters()->hasFocus());
        QTest::keyClick(Letters(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(Field()->hasFocus());
    }

    void downGoesToTheFirstLetterFound() {
        Field()->setFocus();
        KeyClicks(Field(), "boris");
        // Down must run the pending search first and then move to its first row, t3, whose title
        // the title field then shows.
        QTest::keyClick(Field(), Qt::Key_Down); // before the coalesced search ran
        QVERIFY(Letters()->hasFocus());
        QCOMPARE(Rows(), (QStringList{"t3", "t0"}));
        QCOMPARE(Letters()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(Letters()->selectionModel()->selectedRows().front().row(), 0);
        QCOMPARE(Child<QLineEdit>(*View, "KMTitle")->text(), QString("t3"));
    }

    // With the letter shortcuts on the window, Delete and Ctrl+A in the field act on its text.
    // Home then Delete turns "boris" into "oris", and the Inbox keeps all four letters.
    void keysInTheFieldEditTheQueryNotTheLetters() {
        // The window's keys for the letter commands.
        Actions.KMLetterDelete->setShortcut(QKeySequence(Qt::Key_Delete));
        Actions.KMLetterSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        for (QAction* action : {Actions.KMLetterDelete, Actions.KMLetterSelectAll})
            Window->addAction(action);
        Select(0);
        Type("boris");
        QTRY_COMPARE(Rows(), (QStringList{"t3", "t0"}));
        Select(0);
        Field()->setFocus();
        QTest::keyClick(Field(), Qt::Key_Home);
        QTest::keyClick(Field(), Qt::Key_Delete);
        QTRY_COMPARE(Field()->text(), QString("oris"));
        QTRY_COMPARE(Rows(), (QStringList{"t3", "t0"}));
        Select(0);
        Field()->setFocus();
        QTest::keyClick(Field(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Field()->selectedText(), QString("oris"));
        QCOMPARE(Letters()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(Box->Inbox.Count(), 4);
        // From the list the same key deletes, as it always did.
        Letters()->setFocus();
        // With focus on the list, Delete reaches the window's action, and the automatic answer
        // lets it remove the selected t3.
        QTest::keyClick(Letters(), Qt::Key_Delete);
        QCOMPARE(Box->Inbox.Count(), 3);
    }

    void everyFolderShowsWhereEachLetterIs() {
        // With all folders, "ёлк" finds two Inbox letters plus s0 and d0, each tagged with its
        // folder, while the folder captions keep their own counts.
        Type(Ru("ёлк"));
        AllFolders()->setChecked(true);
        QTRY_COMPARE(Rows(),
                     (QStringList{Ru("ЕЛКА@Входящие"), Ru("t1@Входящие"), Ru("s0@Отправленные"), Ru("d0@Удаленные")}));
        QCOMPARE(FolderCount(0), 4);
        QCOMPARE(FolderCount(2), 1);
        // Without a query the switch shows the chosen folder, as it always did.
        QTest::keyClick(Field(), Qt::Key_Escape);
        QCOMPARE(Rows(), (QStringList{"t3", Ru("ЕЛКА"), "t1", "t0"}));
        QVERIFY(Letters()->isColumnHidden(TLetterListModel::FolderColumn));
    }

    void everyFolderOpensAndDeletesTheRightLetter() {
        Type(Ru("ёлк"));
        AllFolders()->setChecked(true);
        QTRY_COMPARE(Model()->rowCount(), 4);
        Select(2); // s0 of Sent
        // The pointer is kept to check that opening the letter neither replaces nor moves it in
        // Sent.
        TLetter* sent = Box->Sent[0];
        QString shownTitle;
        Ranges marked;
        // Runs once the viewer opens modally, reads its title and marks, and closes it so
        // trigger() returns.
        WhenModal<TKMShowLetterWin>([&](TKMShowLetterWin* viewer) {
            shownTitle = Child<QLineEdit>(*viewer, "Title")->text();
            marked = MarkedRanges(*Child<QPlainTextEdit>(*viewer, "Message"));
            viewer->close();
        });
        // A disabled QAction ignores trigger(), so it is enabled first.
        Actions.KMLetterOpen->setEnabled(true);
        Actions.KMLetterOpen->trigger();
        QCOMPARE(shownTitle, QString("s0"));
        QCOMPARE(marked, (Ranges{{4, 3}})); // "про ёлку"
        QCOMPARE(Box->Sent[0], sent);

        // One letter of Inbox and one of Deleted: each leaves its own folder.
        Letters()->selectionModel()->select(Model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Row 0 is ЕЛКА of Inbox and row 3 is d0 of Deleted. The Inbox letter moves to Deleted
        // while d0 leaves the box, so Deleted ends with ЕЛКА alone.
        Letters()->selectionModel()->select(Model()->index(3, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Actions.KMLetterDelete->setEnabled(true);
        Actions.KMLetterDelete->trigger();
        QCOMPARE(Box->Inbox.Count(), 3);
        QCOMPARE(Box->Deleted.Count(), 1);
        QCOMPARE(Box->Deleted[0]->Title, Utf8ToCp1251("ЕЛКА"));
        QCOMPARE(Box->Sent.Count(), 1);
        // The moved letter still matches and now shows its new folder.
        QCOMPARE(Rows(), (QStringList{Ru("t1@Входящие"), Ru("s0@Отправленные"), Ru("ЕЛКА@Удаленные")}));
    }

    void lettersThatComeOrGoWhileFilteringKeepTheListRight() {
        Type(Ru("елка"));
        QTRY_COMPARE(Rows(), (QStringList{Ru("ЕЛКА"), "t1"}));
        // Type appends to what the field holds, so the query becomes "елка в".
        Type(Ru(" в")); // narrows the last search
        QTRY_COMPARE(Rows(), QStringList{"t1"});
        Box->Inbox.Add(Letter("lev", "new", "Ёлка в лесу"));
        Box->Inbox.Add(Letter("lev", "other", "ничего"));
        // After the notice, the list is right at once, without QTRY. "new" matches, "other" does
        // not, and the letters that arrived last come first.
        View->Dispatch(MSG_MAIL_CHANGED, 0);
        QCOMPARE(Rows(), (QStringList{"new", "t1"}));
        // Index 1 is t1, as the Inbox order is t0, t1, ЕЛКА, t3, new, other.
        Box->Inbox.Remove(Box->Inbox[1]); // t1
        View->Dispatch(MSG_MAIL_CHANGED, 0);
        QCOMPARE(Rows(), QStringList{"new"});
        // A wider query after the narrowed one finds what the narrow one left out.
        QTest::keyClick(Field(), Qt::Key_Backspace);
        // Two backspaces take off " в" and leave "елка".
        QTest::keyClick(Field(), Qt::Key_Backspace);
        QTRY_COMPARE(Rows(), (QStringList{"new", Ru("ЕЛКА")}));
    }

    void previewMarksEveryOccurrence() {
        Box->Inbox.Add(Letter("lev", "marks", "Ёлка, елка и ЕЛКА; <b>ель</b>"));
        View->Rebuild();
        Type(Ru("ёлка ель"));
        QTRY_COMPARE(Rows(), QStringList{"marks"});
        Select(0);
        auto* preview = Child<QPlainTextEdit>(*View, "KMailLetter");
        QCOMPARE(preview->toPlainText(), Ru("Ёлка, елка и ЕЛКА; <b>ель</b>"));
        // The text is shown plain with its tags. Ёлка starts at 0, елка at 6, ЕЛКА at 13 and ель
        // at 22 inside "<b>ель</b>".
        QCOMPARE(MarkedRanges(*preview), (Ranges{{0, 4}, {6, 4}, {13, 4}, {22, 3}}));
        // Readable: the marks' text and background differ enough in either theme.
        const QTextCharFormat format = preview->extraSelections().front().format;
        QVERIFY(format.foreground().color() != format.background().color());
        QTest::keyClick(Field(), Qt::Key_Escape);
        Select(0);
        // After Escape the query is empty, so a fresh selection leaves no marks.
        QVERIFY(preview->extraSelections().isEmpty());
    }

    // Positions are in UTF-16 units of the shown text. The emoji is two units and the blank one
    // more, so "кот" starts at 3 even though cp1251 cannot hold the emoji. Marks come in text
    // order, not in query order.
    void markedRanges_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<Ranges>("ranges");
        QTest::newRow("latin case") << "Hello hello HELLO"
                                    << "hello" << Ranges{{0, 5}, {6, 5}, {12, 5}};
        QTest::newRow("ё both ways") << Ru("ёж Еж") << Ru("Ёж") << Ranges{{0, 2}, {3, 2}};
        QTest::newRow("two words, in text order") << Ru("кот и пёс") << Ru("пес кот") << Ranges{{0, 3}, {6, 3}};
        QTest::newRow("after a character cp1251 lacks") << QString::fromUtf8("😀 кот") << Ru("КОТ") << Ranges{{3, 3}};
        QTest::newRow("none") << "abc"
                              << "x" << Ranges{};
        QTest::newRow("empty query") << "abc"
                                     << "" << Ranges{};
    }

    void markedRanges() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(Ranges, ranges);
        // This is the two-argument MarkedRanges of the search code, which works on text alone, not
        // the local helper that reads a view.
        QCOMPARE(MarkedRanges(text, TSearchQuery(FromQt(query))), ranges);
    }

    void foldsAreMadeInSlicesAfterLogin() {
        for (int i = 0; i < 9000; ++i)
            Box->Inbox.Add(Letter("lev", "bulk", "text"));
        View->Rebuild();
        // Slices of a few thousand per turn of the event loop, until every letter is folded.
        QTRY_VERIFY(!Box->Inbox[Box->Inbox.Count() - 1]->Folded.Text.empty());
        // Folding is not limited to Inbox: the letter in Deleted is folded too.
        QVERIFY(!Box->Deleted[0]->Folded.Text.empty());
    }

    // Logging out empties the field, the list and the folder column. After logging back in, the
    // four Inbox letters return unfiltered, since the query is gone.
    void logoutClearsTheSearch() {
        Type("boris");
        AllFolders()->setChecked(true);
        QTRY_COMPARE(Model()->rowCount(), 4);
        Context->Logged = false;
        View->Rebuild();
        QTRY_VERIFY(Field()->text().isEmpty());
        QCOMPARE(Model()->rowCount(), 0);
        QVERIFY(Letters()->isColumnHidden(TLetterListModel::FolderColumn));
        Context->Logged = true;
        View->Rebuild();
        QTRY_COMPARE(Model()->rowCount(), 4);
    }
};

// The entries tab's search field.
class EntriesSearchTest : public QObject, private EntriesHome {
    Q_OBJECT

private:
    bool LoggedIn = true;

    std::int32_t Add(const char* title, const char* text) {
        TPost entry;
        entry.Title = Utf8ToCp1251(title);
        entry.Text = Utf8ToCp1251(text);
        entry.Time = EncodeDateTime(2004, 1, 1, 0, 5, 0, 0);
        // All posts share one time, and the Id the store assigns is what Ids later compares.
        return Posts->Add(entry)->Id;
    }

    // Reads the post id of each shown row, top down, through PostIdRole.
    static QList<int> Ids(const TEntriesTab& tab) {
        QList<int> ids;
        const auto* model = Child<TPostListModel>(tab, "Model");
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->index(row).data(TPostListModel::PostIdRole).toInt();
        return ids;
    }

private slots:
    void init() { ResetEntries(); }

    void filtersAsYouTypeAndEscRestores() {
        // "Мы шли в лес за ёлкой" is found by ЁЛКОЙ, since case and ё do not matter. "елк" finds
        // first by that word and third by "Елка". Appending " zzz" leaves none.
        const int first = Add("Поход", "Мы шли в лес за ёлкой");
        const int second = Add("Day", "rain ALL day");
        const int third = Add("", "Елка стоит");
        TEntriesTab tab(std::make_unique<TestEntriesContext>(
            *Posts, *Params, *Messages, LoggedIn, QDir(Home.path()).filePath("anna/sending.bin").toStdString()));
        tab.resize(420, 360);
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.Rebuild();
        QCOMPARE(Ids(tab), (QList<int>{first, second, third}));
        tab.View()->setFocus();
        QTest::keyClick(tab.View(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(tab.Search()->hasFocus());
        KeyClicks(tab.Search(), Ru("ЁЛКОЙ"));
        QTRY_COMPARE(Ids(tab), QList<int>{first});
        QCOMPARE(tab.ImageIndex(), 1);
        // KeyClicks appends, so the field is emptied before the next query.
        tab.Search()->clear();
        KeyClicks(tab.Search(), Ru("елк"));
        QTRY_COMPARE(Ids(tab), (QList<int>{first, third}));
        KeyClicks(tab.Search(), Ru(" zzz"));
        QTRY_COMPARE(Ids(tab), QList<int>{});
        QCOMPARE(tab.ImageIndex(), 1); // the entries wait all the same
        QTest::keyClick(tab.Search(), Qt::Key_Escape);
        QCOMPARE(Ids(tab), (QList<int>{first, second, third}));
        // Down from the field moves focus to the list and makes its first row current.
        QTest::keyClick(tab.Search(), Qt::Key_Down);
        QVERIFY(tab.View()->hasFocus());
        QCOMPARE(tab.View()->currentIndex().row(), 0);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SearchTest mail;
    EntriesSearchTest entries;
    // QApplication is built here because two test objects share it. With | rather than ||, both
    // always run, and any failure in either makes the result nonzero.
    return QTest::qExec(&mail, argc, argv) | QTest::qExec(&entries, argc, argv);
}

#include "search_test.moc"
