/*
 * Tests the entries tab, its list model and its item painter against an in-memory store, with the
 * settings and message sink taken from EntriesHome and reset before each test. The painter's
 * output is checked by painting single items into images on magenta and reading pixels at fixed
 * positions: the band, the icon squares, the ink rows of text and the separator. Modal editors are
 * answered by ModalWatcher, which polls from the modal's own event loop. The last test drives a
 * real publishing run against FakeServer, with QtHost passing posted messages back to the tab's
 * Dispatch.
 */
#include "core/entries/post.h"
#include "core/error.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"
#include "core/workers/sendmarks.h"
#include "support/fakeserver.h"
#include "support/uientries.h"
#include "support/uientriescontext.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/entries/entriestab.h"
#include "ui/entries/newpost.h"
#include "ui/entries/postdelegate.h"
#include "ui/entries/postlistmodel.h"
#include "ui/entries/postlistview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// Answers every modal window that opens with step, and counts them.
class ModalWatcher : public QObject {
public:
    // Unlike a one-shot helper, it marks each modal it answers with a "handled" property. Every
    // editor that opens in turn is answered exactly once, and Count tells how many there were.
    explicit ModalWatcher(std::function<void(QWidget*)> step)
        : Step(std::move(step)) {
        connect(&Timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->property("handled").toBool())
                return;
            modal->setProperty("handled", true);
            ++Count;
            Step(modal);
        });
        Timer.start(5);
    }
    int Count = 0;

private:
    std::function<void(QWidget*)> Step;
    QTimer Timer;
};

// Pixels darker than grey level 160 count as ink. White (255) is not ink, while mid-grey (128) and
// black are.
bool IsInk(QRgb pixel) {
    return qGray(pixel) < 160;
}

// Rows of image (between x0 and x1) that have ink.
QList<int> InkRows(const QImage& image, int x0, int x1, int y0, int y1) {
    QList<int> rows;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (IsInk(image.pixel(x, y))) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

// Gives -1 when no row between y0 and y1 has ink.
int RightmostInk(const QImage& image, int y0, int y1) {
    int right = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (IsInk(image.pixel(x, y)))
                right = std::max(right, x);
    return right;
}

// The bounds are inclusive. Besides ink, any pixel that differs from the pixel two columns left of
// the area in row 1 counts, which in practice is the band's background, so area.left() must be at
// least 2. For the square (350, 4, 11, 11) the reference is pixel (348, 1).
bool HasInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsInk(image.pixel(x, y)) || image.pixel(x, y) != image.pixel(area.left() - 2, 1))
                return true;
    return false;
}

} // namespace

// The store (Posts), the settings (Params), the message sink (Messages) and the Home folder come
// from EntriesHome.
class EntriesTabTest : public QObject, private EntriesHome {
    Q_OBJECT

private:
    // Tests change it after the tab exists and expect the tab to see the new value, for example to
    // empty the list or refuse a new entry.
    bool LoggedIn = true;

    // Every tab gets a test context over the shared store, settings and message sink, with its
    // marks file in anna's folder.
    std::unique_ptr<TEntriesTab> NewTab() {
        auto tab = std::make_unique<TEntriesTab>(std::make_unique<TestEntriesContext>(
            *Posts, *Params, *Messages, LoggedIn, QDir(Home.path()).filePath("anna/sending.bin").toStdString()));
        tab->resize(420, 360);
        return tab;
    }

    // All entries share one time, 1 January 2004 at 00:05, which the header test expects as
    // "00:05" and "1 Января 2004 г.". The returned Id is the one the store gave the entry.
    std::int32_t Add(const std::string& text, const std::string& title = "", bool attach = false, bool notSend = false,
                     bool closed = false) {
        TPost entry;
        entry.Text = text;
        entry.Title = title;
        entry.AttachFile = attach;
        entry.NotSend = notSend;
        entry.Private = closed;
        entry.Time = EncodeDateTime(2004, 1, 1, 0, 5, 0, 0);
        return Posts->Add(entry)->Id;
    }

    // The item of row painted alone at width, on magenta.
    QImage Render(const TPostListModel& model, const TPostDelegate& delegate, int row, int width,
                  int* height = nullptr) {
        // The item's height is asked from sizeHint with the width set, and the rectangle is then
        // grown to that height before painting.
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, 10);
        option.font = QApplication::font();
        option.palette = QApplication::palette();
        const QModelIndex index = model.index(row);
        const int h = delegate.sizeHint(option, index).height();
        option.rect.setHeight(h);
        if (height)
            *height = h;
        QImage image(width, h, QImage::Format_RGB32);
        // Magenta shows every pixel the delegate left unpainted.
        image.fill(QColor(255, 0, 255));
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
        painter.end();
        return image;
    }

    TPostListModel& StoreModel() {
        // The previous model is deleted and a new one is built over the store each time, so a
        // reference stays valid until the next call.
        static TPostListModel* model = nullptr;
        delete model;
        // Rebuild reads the store as it is now; later changes to the store reach the model only
        // through Rebuild or Refresh.
        model = new TPostListModel([this] { return Posts.get(); });
        model->Rebuild();
        return *model;
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        // Every question dialog is answered yes without showing.
        Dialogs::SetAutoAnswer(true);
        // The editor then asks no player for the current music.
        TWinNewPost::MusicSource = [] { return QString(); };
    }

    void init() {
        ResetEntries();
        LoggedIn = true;
        Dialogs::ClearShown();
    }

    // The tab image follows the row count: 0 for an empty list and 1 when there are entries.
    // ImageIndexChanged fires once per real change.
    void tabImageFollowsTheCount() {
        auto tab = NewTab();
        tab->show();
        QSignalSpy images(tab.get(), &TEntriesTab::ImageIndexChanged);
        tab->RefreshPosts();
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 0);
        QCOMPARE(tab->ImageIndex(), 0);

        Add("one");
        tab->RefreshPosts();
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 1);
        QCOMPARE(tab->ImageIndex(), 1);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.at(0).at(0).toInt(), 1);

        // Nobody logged in: the list empties.
        LoggedIn = false;
        tab->RefreshPosts();
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 0);
        QCOMPARE(tab->ImageIndex(), 0);
    }

    void fiveThousandEntriesInStoreOrder() {
        // Every third entry (i divisible by 3) has no title. Ids 1 to 5000 follow the order of
        // adding, and the list keeps that order.
        for (int i = 1; i <= 5000; ++i)
            Add("text " + std::to_string(i), i % 3 ? "title " + std::to_string(i) : "");
        auto tab = NewTab();
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->RefreshPosts();
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 5000);
        QCOMPARE(tab->ImageIndex(), 1);
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->index(0).data(TPostListModel::PostIdRole).toInt(), 1);
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->index(4999).data(TPostListModel::PostIdRole).toInt(), 5000);

        TPostListView* view = tab->View();
        QApplication::processEvents();
        // Items fill the width and follow each other without gaps.
        const QRect first = view->visualRect(Child<TPostListModel>(*tab, "Model")->index(0));
        const QRect second = view->visualRect(Child<TPostListModel>(*tab, "Model")->index(1));
        QCOMPARE(first.width(), view->viewport()->width());
        QCOMPARE(second.top(), first.bottom() + 1);
        view->scrollToBottom();
        QApplication::processEvents();
        const QRect last = view->visualRect(Child<TPostListModel>(*tab, "Model")->index(4999));
        QVERIFY(view->viewport()->rect().intersects(last));
        QCOMPARE(view->indexAt(last.center()).data(TPostListModel::PostIdRole).toInt(), 5000);
        // It scrolls by items: the last screen starts a few rows before the end.
        QScrollBar* bar = view->verticalScrollBar();
        // The view scrolls by items, so the bar's value is the first row shown and its maximum is
        // the last first row, a few rows before 4999.
        QVERIFY(bar->maximum() > 4990 && bar->maximum() <= 4999);
        QCOMPARE(view->FirstRow(), bar->maximum());
        QVERIFY(!view->visualRect(Child<TPostListModel>(*tab, "Model")->index(0)).isValid()); // off screen
        // A value of 1234 puts row 1234, the entry with id 1235, at the very top of the viewport.
        bar->setValue(1234);
        QCOMPARE(view->indexAt(QPoint(10, 1)).data(TPostListModel::PostIdRole).toInt(), 1235);
        QCOMPARE(view->visualRect(Child<TPostListModel>(*tab, "Model")->index(1234)).top(), 0);
        // Keyboard: End and Home move the current item and scroll to it.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->FirstRow(), 0);
        // End makes the last row current and scrolls so it becomes visible, which leaves the first
        // row at the bar's maximum.
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), 4999);
        QCOMPARE(view->FirstRow(), bar->maximum());
    }

    // While the store is being edited, RefreshPosts keeps the old rows. The entry added in the
    // meantime appears only once Editing is cleared.
    void editingHoldsTheListBack() {
        Add("one");
        auto tab = NewTab();
        tab->RefreshPosts();
        Add("two");
        Posts->Editing = true;
        tab->RefreshPosts();
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 1);
        Posts->Editing = false;
        tab->RefreshPosts();
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 2);
    }

    void headerShowsTimeDateAndIcons() {
        Add("plain");
        Add("flags", "", true, true, true);
        TPostListModel& model = StoreModel();
        // The model gives the time as hours:minutes and the date with the month's name in Russian.
        QCOMPARE(model.index(0).data(TPostListModel::TimeTextRole).toString(), QString("00:05"));
        QCOMPARE(model.index(0).data(TPostListModel::DateTextRole).toString(), Ru("1 Января 2004 г."));

        TPostDelegate delegate;
        const int width = 400;
        const QImage plain = Render(model, delegate, 0, width);
        const QImage flagged = Render(model, delegate, 1, width);
        const QColor band = QApplication::palette().color(QPalette::Light);
        // The band is painted in the palette's Light colour across the whole width, from the top
        // through row 19.
        QCOMPARE(plain.pixel(width - 1, 0), band.rgb());
        QCOMPARE(plain.pixel(width - 1, 19), band.rgb());
        // The time at x 5, the grey date from x 30, in the band.
        QVERIFY(!InkRows(plain, 5, 28, 4, 20).isEmpty());
        // Looks for a neutral grey (red equal to blue, near 128) to the right of the time, where
        // the date is drawn.
        bool grey = false;
        for (int y = 4; y < 20 && !grey; ++y)
            for (int x = 30; x < 120 && !grey; ++x)
                grey = qGray(plain.pixel(x, y)) < 200 && qRed(plain.pixel(x, y)) == qBlue(plain.pixel(x, y)) &&
                       std::abs(qRed(plain.pixel(x, y)) - 128) < 60;
        QVERIFY(grey);
        // The three icon squares, 11 pixels wide, start 50, 35 and 20 pixels from the right edge
        // (at width 400: x 350, 365 and 380) and hold something only when their flag is set.
        for (const int offset : {50, 35, 20}) {
            const QRect square(width - offset, 4, 11, 11);
            QVERIFY2(!HasInk(plain, square), qPrintable(QString::number(offset)));
            QVERIFY2(HasInk(flagged, square), qPrintable(QString::number(offset)));
        }
    }

    void emptyTitlePutsThePreviewAt28() {
        Add("preview");
        Add("preview", "titled");
        TPostListModel& model = StoreModel();
        TPostDelegate delegate;
        const QFont font = QApplication::font();
        // Without a title the digest starts at y 28. The height adds one line, a gap of 5 and the
        // separator row, so a LineHeight of 17 gives 51, with the separator at 50.
        const auto untitled = delegate.Layout(QString(), "preview", 400, font);
        QCOMPARE(untitled.DigestTop, 28);
        QCOMPARE(untitled.Lines, QStringList{"preview"});
        QCOMPARE(untitled.Height, 28 + untitled.LineHeight + 5 + 1);
        QCOMPARE(untitled.SeparatorY, untitled.Height - 1);

        int height = 0;
        const QImage image = Render(model, delegate, 0, 400, &height);
        QCOMPARE(height, untitled.Height);
        const QList<int> ink = InkRows(image, 5, 395, 20, height - 1);
        QVERIFY(!ink.isEmpty());
        QVERIFY2(ink.first() >= 28, qPrintable(QString::number(ink.first())));
        QVERIFY(ink.last() < 28 + untitled.LineHeight);
        // The separator runs along the last row in the shadow colour.
        const QColor shadow = QApplication::palette().color(QPalette::Dark);
        for (int x = 0; x < 400; x += 50)
            QCOMPARE(image.pixel(x, height - 1), shadow.rgb());

        const auto titled = delegate.Layout("titled", "preview", 400, font);
        QFont bold = font;
        bold.setBold(true);
        // With a title the digest moves down by the bold title's height plus 5, from a title top
        // of 23.
        QCOMPARE(titled.DigestTop, 23 + QFontMetrics(bold).height() + 5);
        int titledHeight = 0;
        const QImage withTitle = Render(model, delegate, 1, 400, &titledHeight);
        QCOMPARE(titledHeight, titled.Height);
        QVERIFY(InkRows(withTitle, 5, 395, 20, 23 + QFontMetrics(bold).height()).size() > 3);
    }

    // The model cuts the title to its first 20 characters.
    void longTitleShowsTwentyCharacters() {
        const std::string title = "WWWWWWWWWWWWWWWWWWWWMMMMMMMMMM"; // 30
        Add("text", title);
        TPostListModel& model = StoreModel();
        QCOMPARE(model.index(0).data(TPostListModel::TitleRole).toString(), QString("WWWWWWWWWWWWWWWWWWWW"));
        TPostDelegate delegate;
        QFont bold = QApplication::font();
        bold.setBold(true);
        const int twenty = QFontMetrics(bold).horizontalAdvance(QString(20, 'W'));
        // The image is wide enough for all 30 characters, so any cut comes from the model and not
        // from the width.
        const int width = 5 + QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title)) + 60;
        const QImage image = Render(model, delegate, 0, width);
        const int right = RightmostInk(image, 23, 23 + QFontMetrics(bold).ascent());
        // The last ink must be at the end of the 20th W, allowing a few pixels for the letter's
        // side bearing.
        QVERIFY2(right > 5 + twenty - 6 && right <= 5 + twenty + 1,
                 qPrintable(QString("%1 vs %2").arg(right).arg(5 + twenty)));
    }

    // The 40 words take 270 characters before the markup, so the digest is cut to 150 characters
    // with "..." added, 153 in all.
    void digestWrapsWithinTheItem() {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "word" + std::to_string(i) + " ";
        text += "[B]&amp[/B]";
        Add(text);
        TPostListModel& model = StoreModel();
        const QString digest = model.index(0).data(TPostListModel::DigestRole).toString();
        QCOMPARE(digest.size(), 150 + 3);
        QVERIFY(digest.endsWith("..."));
        TPostDelegate delegate;
        const QFont font = QApplication::font();
        const auto layout = delegate.Layout(QString(), digest, 200, font);
        QVERIFY(layout.Lines.size() > 3);
        QCOMPARE(layout.Lines.join(' '), digest.trimmed());
        // At width 200 no line may be wider than 190, with 2 pixels of slack. Joining the lines
        // with single spaces must give back the digest, so breaks fall only at spaces and no text
        // is lost.
        for (const QString& line : layout.Lines)
            QVERIFY2(QFontMetrics(font).horizontalAdvance(line) <= 190 + 2, qPrintable(line));
        // "&" stays itself and a word too long for the line is cut.
        const auto narrow = delegate.Layout(QString(), "a&b " + QString(60, 'x'), 100, font);
        QCOMPARE(narrow.Lines.first(), QString("a&b"));
        QVERIFY(narrow.Lines.size() >= 3);
        QCOMPARE(narrow.Lines.mid(1).join(QString()), QString(60, 'x'));
    }

    // An entry whose earlier publishing got no verdict says so in its band,
    // between the date and the icons; the others do not.
    void maybeSentEntryShowsItsMark() {
        Add("plain");
        const std::int32_t marked = Add("marked");
        // A marks file holding a mark for the second entry. Through Marks the model reports that
        // entry as possibly sent already.
        TSendMarks marks(QDir(Home.path()).filePath("sending.bin").toStdString());
        marks.Add(TSendMark::Entry(marked));
        TPostListModel& model = StoreModel();
        model.Marks = [&marks] { return &marks; };
        model.Rebuild();
        QVERIFY(!model.index(0).data(TPostListModel::MaybeSentRole).toBool());
        QVERIFY(model.index(1).data(TPostListModel::MaybeSentRole).toBool());

        TPostDelegate delegate;
        const int width = 400;
        const QImage plain = Render(model, delegate, 0, width);
        const QImage flagged = Render(model, delegate, 1, width);
        // The room runs from x 170 to just before the icons at width - 50, within the band's text
        // rows.
        const QRect room(170, 4, width - 50 - 4 - 170, 12);
        QVERIFY(!HasInk(plain, room));
        QVERIFY(HasInk(flagged, room));
        model.Marks = nullptr;
    }

    // The item's bottom is filled with the palette's Button colour. An entry marked Sending during
    // a busy run turns its bottom to the sending colour but keeps the Light band.
    void sendingEntryIsYellowAndGoneEntryPaintsNothing() {
        const std::int32_t first = Add("first");
        Add("second");
        TPostListModel& model = StoreModel();
        TPostDelegate delegate;
        const QColor face = QApplication::palette().color(QPalette::Button);
        int height = 0;
        QImage image = Render(model, delegate, 0, 300, &height);
        QCOMPARE(image.pixel(299, height - 3), face.rgb());

        // A publishing run marks the entry and later removes it; painting reads the store then.
        Posts->Busy = true;
        Posts->Find(first)->Sending = true;
        image = Render(model, delegate, 0, 300, &height);
        QCOMPARE(image.pixel(299, height - 3), TPostDelegate::SendingColor().rgb());
        QCOMPARE(image.pixel(299, 5), QApplication::palette().color(QPalette::Light).rgb());
        Posts->Erase(Posts->Find(first));
        image = Render(model, delegate, 0, 300, &height);
        // After the entry is erased, the stale row paints nothing, so every sampled pixel (every
        // 3rd row, every 7th column) is still magenta.
        for (int y = 0; y < height; y += 3)
            for (int x = 0; x < 300; x += 7)
                QCOMPARE(image.pixel(x, y), QColor(255, 0, 255).rgb());
        Posts->Busy = false;
    }

    // After a publishing run the list drops the rows of the entries gone and
    // refreshes the others' states: the rows are those a rebuild makes. An
    // entry that joined, or a search, falls back to the rebuild.
    void refreshedRowsAreARebuildsRows_data() {
        // Each row names a change made to the store during a busy run before Refresh.
        QTest::addColumn<QString>("change");
        QTest::newRow("entries published") << "published";
        QTest::newRow("all published") << "all";
        QTest::newRow("an entry joined") << "joined";
        QTest::newRow("a search shows some") << "search";
    }
    // Twelve entries with mixed flags: attachment on every third, NotSend on every fourth, Private
    // on every fifth. Each digest is long and carries markup.
    void refreshedRowsAreARebuildsRows() {
        QFETCH(QString, change);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < 12; ++i)
            ids.push_back(Add(std::string(300, char('a' + i)) + " [B]text[/B]", "t" + std::to_string(i), i % 3 == 0,
                              i % 4 == 0, i % 5 == 0));
        TPostListModel& refreshed = StoreModel();
        // The changes happen while the store is busy, as during a publishing run. Busy is cleared
        // before Refresh, as when the run ends.
        Posts->Busy = true;
        const auto matches = [](const TPost& entry) { return entry.Title.find('1') != std::string::npos; };
        // Only titles containing '1' match: t1, t10 and t11. After the erasures only t10 is left.
        if (change == "search")
            refreshed.Filter = matches;
        // Erases t0, t1, t5, t6, t7 and t11.
        for (const std::size_t gone : {0u, 1u, 5u, 6u, 7u, 11u})
            Posts->Erase(Posts->Find(ids[gone]));
        if (change == "all")
            while (Posts->Count() > 0)
                Posts->Erase(Posts->begin());
        if (change == "joined")
            Add("new one");
        // Gives Refresh one state to update on an entry that remains.
        if (Posts->Count() > 0)
            Posts->begin()->Sending = true;
        Posts->Busy = false;
        refreshed.Refresh();

        // A fresh model rebuilt from the same store is the reference for every row and field.
        TPostListModel fresh([this] { return Posts.get(); });
        if (change == "search")
            fresh.Filter = matches;
        fresh.Rebuild();
        QCOMPARE(refreshed.rowCount(), fresh.rowCount());
        for (int row = 0; row < fresh.rowCount(); ++row) {
            const TPostRow& a = refreshed.Row(row);
            const TPostRow& b = fresh.Row(row);
            QCOMPARE(a.PostId, b.PostId);
            QCOMPARE(a.Title, b.Title);
            QCOMPARE(refreshed.index(row).data(TPostListModel::DigestRole),
                     fresh.index(row).data(TPostListModel::DigestRole));
            QCOMPARE(a.Time, b.Time);
            QCOMPARE(a.Sending, b.Sending);
            QCOMPARE(a.NotSend, b.NotSend);
            QCOMPARE(a.AttachFile, b.AttachFile);
            QCOMPARE(a.Private, b.Private);
            QCOMPARE(a.MaybeSent, b.MaybeSent);
            QCOMPARE(a.HasMenu, b.HasMenu);
            QCOMPARE(a.Clickable, b.Clickable);
        }
    }

    void clickOpensTheEditor() {
        Add("first", "one");
        const std::int32_t second = Add("second", "two");
        auto tab = NewTab();
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->RefreshPosts();
        TPostListView* view = tab->View();
        const QRect rect = view->visualRect(Child<TPostListModel>(*tab, "Model")->index(1));

        QTest::mouseMove(view->viewport(), rect.center());
        // Hovering over a clickable item shows the pointing hand.
        QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);

        QString shownTitle;
        bool editing = false;
        ModalWatcher watcher([&](QWidget* modal) {
            auto* editor = qobject_cast<TWinNewPost*>(modal);
            QVERIFY(editor);
            shownTitle = Child<QLineEdit>(*editor, "Title")->text();
            // Editing is read while the editor is open, so the check below shows the tab sets it
            // for the editor's whole life and clears it afterwards.
            editing = Posts->Editing;
            Child<QLineEdit>(*editor, "Title")->setText("changed");
            Child<QPushButton>(*editor, "Apply")->click();
        });
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(watcher.Count, 1);
        QCOMPARE(shownTitle, QString("two"));
        QVERIFY(editing);
        QVERIFY(!Posts->Editing);
        QCOMPARE(Posts->Find(second)->Title, std::string("changed"));
        // The list was rebuilt after the editor closed, though its message came while Editing was set.
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->index(1).data(TPostListModel::TitleRole).toString(),
                 QString("changed"));
        // Exactly one message was posted through the sink while the edit went on.
        QCOMPARE(Messages->Posts.size(), std::size_t(1));
    }

    // An entry being sent, or any entry while the store is busy, opens no editor, whether by click
    // or by OpenEditor, and has no item menu.
    void sendingEntryOrBusyStoreDoesNotOpen() {
        const std::int32_t sending = Add("first");
        Add("second");
        auto tab = NewTab();
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        Posts->Busy = true;
        Posts->Find(sending)->Sending = true;
        tab->RefreshPosts();
        TPostListView* view = tab->View();
        const QRect sendingRect = view->visualRect(Child<TPostListModel>(*tab, "Model")->index(0));
        const QRect otherRect = view->visualRect(Child<TPostListModel>(*tab, "Model")->index(1));

        ModalWatcher watcher([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        QTest::mouseMove(view->viewport(), otherRect.center());
        QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(view->viewport(), sendingRect.center());
        // Over the entry being sent the cursor stays an arrow, since that item cannot be clicked.
        QCOMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, sendingRect.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, otherRect.center()); // busy store
        tab->OpenEditor(sending);
        // Neither the two clicks nor the direct OpenEditor call opened a modal.
        QCOMPARE(watcher.Count, 0);
        // Items made while the store is busy have no menu.
        QVERIFY(!tab->PopupItemMenu(otherRect.center()));

        Posts->Find(sending)->Sending = false;
        Posts->Busy = false;
        tab->RefreshPosts();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, sendingRect.center());
        QCOMPARE(watcher.Count, 1);
    }

    // The item menu offers edit, send and delete. Send posts a message rather than sending
    // directly, and delete saves the store.
    void itemMenuEditsSendsAndDeletes() {
        Add("first");
        const std::int32_t second = Add("second");
        Add("third");
        // Creates an empty store file, which the save after deleting must replace.
        QVERIFY(QFile(StoreFile()).open(QIODevice::WriteOnly)); // an old file to be replaced
        auto tab = NewTab();
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->RefreshPosts();
        TPostListView* view = tab->View();
        const QPoint onSecond = view->visualRect(Child<TPostListModel>(*tab, "Model")->index(1)).center();

        // A point below the last item has no item, so no menu appears.
        QVERIFY(!tab->PopupItemMenu(QPoint(5, view->viewport()->height() - 2))); // below the items
        QVERIFY(tab->PopupItemMenu(onSecond));
        QCOMPARE(tab->MenuPostId, second);
        QStringList captions;
        for (QAction* action : Child<QMenu>(*tab, "RecordMenu")->actions())
            captions << action->text();
        QCOMPARE(captions, (QStringList{Ru("Редактировать"), Ru("Отправить"), Ru("Удалить")}));
        Child<QMenu>(*tab, "RecordMenu")->close();

        Child<QAction>(*tab, "RecordMenuSend")->trigger();
        // The menu's send posts MSG_SEND_POSTS with the entry's id as WParam.
        QCOMPARE(Messages->Posts.size(), std::size_t(1));
        QCOMPARE(Messages->Posts[0].Message, unsigned(MSG_SEND_POSTS));
        QCOMPARE(Messages->Posts[0].WParam, std::intptr_t(second));

        ModalWatcher watcher([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        Child<QAction>(*tab, "RecordMenuEdit")->trigger();
        QCOMPARE(watcher.Count, 1);

        QVERIFY(tab->PopupItemMenu(onSecond));
        Child<QMenu>(*tab, "RecordMenu")->close();
        Child<QAction>(*tab, "RecordMenuDelete")->trigger();
        // The delete asks nothing the user would see; it removes the entry, saves and rebuilds the
        // list.
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(Posts->Count(), 2);
        QVERIFY(Posts->Find(second) == Posts->end());
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 2);
        // Reading the store file back proves the deletion was written to disk.
        TPostList reread("anna", StoreFile().toStdString());
        reread.Load();
        QCOMPARE(reread.Count(), 2);

        // Not while the store is busy.
        QVERIFY(tab->PopupItemMenu(view->visualRect(Child<TPostListModel>(*tab, "Model")->index(0)).center()));
        Child<QMenu>(*tab, "RecordMenu")->close();
        Posts->Busy = true;
        tab->RecordMenuDeleteClick();
        // While the store is busy, the delete handler leaves the store unchanged.
        QCOMPARE(Posts->Count(), 2);
        Posts->Busy = false;
    }

    void deleteWhoseSaveFailsStillRebuilds() {
        Add("first");
        Add("second");
        auto tab = NewTab();
        tab->show();
        tab->RefreshPosts();
        // blocker is a plain file, so a store path inside it cannot be written and the save fails.
        const QString blocker = QDir(Home.path()).filePath("blocker");
        QFile(blocker).open(QIODevice::WriteOnly);
        Posts->FileName = (blocker + "/user.bin").toStdString();
        QVERIFY(tab->PopupItemMenu(tab->View()->visualRect(Child<TPostListModel>(*tab, "Model")->index(0)).center()));
        Child<QMenu>(*tab, "RecordMenu")->close();
        // Called directly, the handler lets the write error out, yet the entry is already gone
        // from memory and the list has been rebuilt.
        QVERIFY_THROWS_EXCEPTION(Exception, tab->RecordMenuDeleteClick());
        QCOMPARE(Posts->Count(), 1);
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 1);
        // Through the menu the error reaches the user.
        QVERIFY(tab->PopupItemMenu(tab->View()->visualRect(Child<TPostListModel>(*tab, "Model")->index(0)).center()));
        Child<QMenu>(*tab, "RecordMenu")->close();
        Child<QAction>(*tab, "RecordMenuDelete")->trigger();
        // Started from the menu action, the same error becomes one box with the file-write
        // message.
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QCOMPARE(Dialogs::Shown()[0].Text, Ru("Ошибка записи файла"));
    }

    void deleteInTheEditorRebuildsTheList() {
        Add("first");
        const std::int32_t second = Add("second");
        auto tab = NewTab();
        tab->show();
        tab->RefreshPosts();
        // The editor's Delete button removes the entry. The tab rebuilds the list afterwards and
        // shows no box.
        ModalWatcher watcher([](QWidget* modal) { Child<QPushButton>(*modal, "Delete")->click(); });
        tab->OpenEditor(second);
        QCOMPARE(watcher.Count, 1);
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 1);
        QVERIFY(Dialogs::Shown().empty());
    }

    void newEntryFromTheTab() {
        auto tab = NewTab();
        tab->show();
        tab->RefreshPosts();
        ModalWatcher watcher([](QWidget* modal) {
            auto* editor = qobject_cast<TWinNewPost*>(modal);
            // A new entry opens the editor with EditMode off.
            QVERIFY(editor && !editor->EditMode);
            QTest::keyClicks(Child<QTextEdit>(*editor, "Editor"), "fresh");
            Child<QPushButton>(*editor, "Apply")->click();
        });
        tab->NewPostClick();
        QCOMPARE(watcher.Count, 1);
        QCOMPARE(Posts->Count(), 1);
        QCOMPARE(Child<TPostListModel>(*tab, "Model")->rowCount(), 1);
        QCOMPARE(tab->ImageIndex(), 1);
        // Not while the store is busy, nor with nobody logged in.
        Posts->Busy = true;
        // A busy store, and then a logged-out user, each keep the editor from opening, so the
        // count stays at 1.
        tab->NewPostClick();
        Posts->Busy = false;
        LoggedIn = false;
        tab->NewPostClick();
        QCOMPARE(watcher.Count, 1);
    }

    // Missing login or password starts nothing and warns. With nobody logged in, nothing starts
    // and no warning appears.
    void publishingWithoutCredentialsStartsNothing_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("warned");
        QTest::newRow("no login") << ""
                                  << "secret" << true << true;
        QTest::newRow("no password") << "anna"
                                     << "" << true << true;
        QTest::newRow("nobody logged in") << "anna"
                                          << "secret" << false << false;
    }

    void publishingWithoutCredentialsStartsNothing() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, loggedIn);
        QFETCH(bool, warned);
        Add("first");
        Params->Login = login.toStdString();
        Params->Password = password.toStdString();
        LoggedIn = loggedIn;
        auto tab = NewTab();
        // Dispatch returns true for its own message even when it starts nothing.
        QVERIFY(tab->Dispatch(MSG_SEND_POSTS, 0));
        QVERIFY(!tab->Busy());
        QVERIFY(!Posts->Busy);
        QCOMPARE(Dialogs::Shown().size(), std::size_t(warned ? 1 : 0));
        if (warned)
            QCOMPARE(Dialogs::Shown()[0].Text, Ru("Вы не указали свой логин и пароль, зарегистрированные на форуме!"));
        // Messages of other tabs are not its own.
        QVERIFY(!tab->Dispatch(MSG_SEND_LETTERS, 0));
    }

    // While a publishing run keeps the store, its changes are taken in one
    // rebuild per burst, not one per entry; after the run, at once again.
    void publishingRunRebuildsOncePerBurst() {
        // While the run's request is held at the server, the store stays busy. Ten change messages
        // in that time must give exactly one model reset, a little later. Once the run is over, a
        // change message rebuilds at once.
        Add("first");
        Params->Login = "anna";
        Params->Password = "secret";
        std::atomic<bool> asked{false};
        std::atomic<bool> release{false};
        // The script is filled in piece by piece through More, and the server closes each
        // connection after its reply.
        FakeServer::Script script{{}, FakeServer::Mode::CloseAfterReply, 0};
        // Called from the server's side, so the flags are atomics. The first call records that a
        // request arrived and blocks until release before giving an OK reply. The next call
        // returns false and resets the flag, ending that reply.
        script.More = [&, answered = false](std::string& piece) mutable {
            if (answered)
                return answered = false;
            asked = true;
            while (!release)
                QThread::msleep(5);
            piece = HttpReply("<status>OK</status>");
            return answered = true;
        };
        // The host is saved here and restored at the end, so later tests use the earlier service
        // host again.
        FakeServer server(script);
        const std::string savedHost = ServiceHost();
        SetServiceHost(server.HostPort());
        // Messages the publishing run posts reach the tab's Dispatch through the QtHost handler,
        // as in the application.
        QtHost host;
        auto tab = std::make_unique<TEntriesTab>(std::make_unique<TestEntriesContext>(
            *Posts, *Params, host, LoggedIn, QDir(Home.path()).filePath("anna/sending.bin").toStdString()));
        host.SetPostHandler([&](unsigned message, std::intptr_t wParam) { tab->Dispatch(message, wParam); });
        auto* model = Child<TPostListModel>(*tab, "Model");
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);

        // Starts the run. Once asked is set, the run is waiting on the server, and the resets
        // caused by starting it are dropped.
        QVERIFY(tab->Dispatch(MSG_SEND_POSTS, 0));
        QTRY_VERIFY(asked);
        QCoreApplication::processEvents();
        resets.clear();
        // None of the ten messages resets the model at once. A single reset follows later, and no
        // second one arrives within 300 ms.
        for (int i = 0; i < 10; ++i)
            QVERIFY(tab->Dispatch(MSG_POSTS_CHANGED, 0));
        QCOMPARE(resets.count(), 0);
        QTRY_COMPARE(resets.count(), 1);
        QTest::qWait(300);
        QCOMPARE(resets.count(), 1);

        // Letting the server answer ends the run. The published entry leaves the store, so the
        // list ends up empty.
        release = true;
        QTRY_VERIFY(!tab->Busy());
        QCOMPARE(model->rowCount(), 0);
        Add("second");
        resets.clear();
        // With no run going, a change message resets the model before Dispatch returns, and the
        // new entry is listed.
        QVERIFY(tab->Dispatch(MSG_POSTS_CHANGED, 0));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model->rowCount(), 1);
        SetServiceHost(savedHost);
    }
};

QTEST_MAIN(EntriesTabTest)
#include "entriestab_test.moc"
