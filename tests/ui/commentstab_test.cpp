/*
 * Checks the comments tab from outside: the caption for a count, the rows the model holds and
 * their order, line-end handling, the delegate's item geometry and painting, link clicks and the
 * command buttons bound to actions. Each test builds its own TCommentsTab, fills it through Fill
 * and reads the model it finds by the name "Model" through Child, which ends the program if that
 * child is gone. Geometry tests show the tab first, because visualRect has no meaning until the
 * view has laid its items out. initTestCase points the XDG data and config folders into a
 * temporary home before any tab exists.
 */
#include "core/news/commentlist.h"
#include "core/text/cp1251.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/qtext.h"
#include "ui/news/commentdelegate.h"
#include "ui/news/commentlistmodel.h"
#include "ui/news/commentstab.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Author, post and comment text go through Cp; date and time are fixed, so every row's TimeRole
// reads "12:30 05.03.2004", time before date.
TComment MakeComment(const char* author, const char* post, const char* text, const char* url = "http://host/c") {
    TComment comment;
    comment.UserName = Cp(author);
    comment.PostText = Cp(post);
    comment.CommentText = Cp(text);
    comment.Url = url;
    comment.CommentDate = "05.03.2004";
    comment.CommentTime = "12:30";
    return comment;
}

// Short numbered words joined by single spaces, so Words(3) is "word0 word1 word2"; many short
// words give the wrapping code plenty of break points.
QString Words(int count) {
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QStringLiteral("word%1").arg(i);
    return words.join(QLatin1Char(' '));
}

} // namespace

class CommentsTabTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Home;

    // Waits for the window to be exposed and then runs pending events, so item rectangles are laid
    // out before a test reads them.
    static void ShowAt(TCommentsTab& tab, int width, int height = 400) {
        tab.resize(width, height);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
    }

    // In these rows a count of zero gives the bare caption and a positive count appends " - n".
    void captionFollowsTheCount_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("caption");
        QTest::newRow("none") << 0 << Ru("Комментарии");
        QTest::newRow("one") << 1 << Ru("Комментарии - 1");
        QTest::newRow("three") << 3 << Ru("Комментарии - 3");
    }

    void captionFollowsTheCount() {
        QFETCH(int, count);
        QFETCH(QString, caption);
        // CaptionFor is static, so no tab is built for it.
        QCOMPARE(TCommentsTab::CaptionFor(count), caption);
    }

    // Fill returns the number of rows it took, and the tab keeps copies of the snapshot.
    void itemsKeepTheirCopiesInReplyOrder() {
        TCommentList list;
        list.Add(MakeComment("борис", "Первая запись", "Поздравляю!", "http://host/1"));
        list.Add(MakeComment("вера", "Про выходные", "А куда ездили?", "http://host/2"));
        list.Add(MakeComment("анна", "Новости", "Покажи фото", "http://host/3"));
        TCommentsTab tab;
        QCOMPARE(tab.objectName(), QString("CommentsSheet"));
        QCOMPARE(tab.Fill(list.Snapshot()), 3);
        // The list changes later: the tab still shows what it was given.
        list.Clear();
        ShowAt(tab, 400);

        // Each row prefixes the author with "Автор: ", puts the time before the date and keeps its
        // own URL; strictly rising tops show that rows appear in the order the comments were
        // added.
        QCOMPARE(tab.Count(), 3);
        const QStringList authors{Ru("Автор: борис"), Ru("Автор: вера"), Ru("Автор: анна")};
        // Starts at -1, so a first row whose top is 0 still passes the "lower than before" check.
        int previousTop = -1;
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = Child<TCommentListModel>(tab, "Model")->index(row, 0);
            QCOMPARE(index.data(TCommentListModel::AuthorRole).toString(), authors[row]);
            QCOMPARE(index.data(TCommentListModel::TimeRole).toString(), QString("12:30 05.03.2004"));
            QCOMPARE(index.data(TCommentListModel::UrlRole).toString(), QString("http://host/%1").arg(row + 1));
            const QRect rect = tab.View()->visualRect(index);
            QVERIFY(rect.top() > previousTop);
            previousTop = rect.top();
        }
        QCOMPARE(Child<TCommentListModel>(tab, "Model")->index(1, 0).data(TCommentListModel::PostTextRole).toString(),
                 Ru("Про выходные"));
        QCOMPARE(
            Child<TCommentListModel>(tab, "Model")->index(1, 0).data(TCommentListModel::CommentTextRole).toString(),
            Ru("А куда ездили?"));

        // An empty fill leaves the view's model with no rows.
        QCOMPARE(tab.Fill({}), 0);
        QCOMPARE(tab.View()->model()->rowCount(), 0);
    }

    // Both "\r\n" and a lone "\r" come out as "\n" in the model's texts.
    void lineEndsOfTheServiceBreakLines() {
        TCommentsTab tab;
        tab.Fill({MakeComment("a", "one\r\ntwo", "three\rfour")});
        QCOMPARE(Child<TCommentListModel>(tab, "Model")->index(0, 0).data(TCommentListModel::PostTextRole).toString(),
                 QString("one\ntwo"));
        QCOMPARE(
            Child<TCommentListModel>(tab, "Model")->index(0, 0).data(TCommentListModel::CommentTextRole).toString(),
            QString("three\nfour"));
    }

    void longTextsWrapAndTheItemGrowsToFit() {
        TCommentsTab tab;
        // Sixty words are far wider than 500 pixels, so both texts of the second item must wrap.
        const QByteArray longText = Words(60).toUtf8();
        tab.Fill({MakeComment("a", "short", "short"), MakeComment("b", longText.constData(), longText.constData())});
        ShowAt(tab, 500);
        const QModelIndex shortItem = Child<TCommentListModel>(tab, "Model")->index(0, 0);
        const QModelIndex longItem = Child<TCommentListModel>(tab, "Model")->index(1, 0);
        const int shortHeight = tab.View()->visualRect(shortItem).height();
        const int wideHeight = tab.View()->visualRect(longItem).height();
        const int line = QFontMetrics(tab.View()->font()).height();
        // The long item must be at least two text lines taller than the short one, and it spans
        // the whole viewport width.
        QVERIFY2(wideHeight >= shortHeight + 2 * line, qPrintable(QString("%1 %2").arg(wideHeight).arg(shortHeight)));
        QCOMPARE(tab.View()->visualRect(longItem).width(), tab.View()->viewport()->width());

        // Narrower: the texts take more lines and the item grows again.
        tab.resize(250, 400);
        // The relayout after the resize is not synchronous, hence the polling check; the short
        // item keeps its height because its one-word texts still fit on one line.
        QTRY_VERIFY(tab.View()->visualRect(longItem).height() > wideHeight);
        QCOMPARE(tab.View()->visualRect(shortItem).height(), shortHeight);
    }

    // With line height h = 16: the band holds time and author (2h) plus 10, so 42; post text
    // starts at 5 + 42 = 47 and is 400 - 2*5 = 390 wide; comment text at 47 + 16 + 5 = 68; the
    // separator line at 68 + 16 + 5 = 89; total height 90.
    void layoutOfAnItem() {
        const QFont font = QApplication::font();
        const int h = QFontMetrics(font).height();
        const auto layout = TCommentDelegate::Layout(font, 400, "post", "comment");
        QCOMPARE(layout.LineHeight, h);
        QCOMPARE(layout.BandHeight, 2 * h + 10);
        QCOMPARE(layout.Time, QPoint(5, 5));
        QCOMPARE(layout.Author, QPoint(5, 5 + h));
        QCOMPARE(layout.PostText.topLeft(), QPoint(5, 5 + 2 * h + 10));
        QCOMPARE(layout.PostText.width(), 390);
        QCOMPARE(layout.CommentText.top(), layout.PostText.top() + h + 5);
        QCOMPARE(layout.Line, layout.CommentText.top() + h + 5);
        QCOMPARE(layout.Height, layout.Line + 1);

        // Each text is cut at 500 pixels, however long it is.
        const QString endless = Words(2000);
        // At 120 pixels, 2000 words would run to thousands of pixels, so each text block is capped
        // at 500, followed by the usual 5-pixel gap.
        const auto cut = TCommentDelegate::Layout(font, 120, endless, endless);
        QCOMPARE(cut.CommentText.top(), cut.PostText.top() + 500 + 5);
        QCOMPARE(cut.Height, cut.CommentText.top() + 500 + 5 + 1);
        // The small font is Arial at 7 points whatever the application font is.
        QCOMPARE(TCommentDelegate::SmallFont(font).pointSize(), 7);
        QCOMPARE(TCommentDelegate::SmallFont(font).family(), QString("Arial"));
    }

    void itemIsPaintedAsLaidOut() {
        TCommentsTab tab;
        tab.Fill({MakeComment("a", "post", "comment")});
        ShowAt(tab, 400);
        QWidget* viewport = tab.View()->viewport();
        const QRect item = tab.View()->visualRect(Child<TCommentListModel>(tab, "Model")->index(0, 0));
        const auto layout =
            TCommentDelegate::Layout(tab.View()->font(), item.width(), QString("post"), QString("comment"));
        QCOMPARE(item.height(), layout.Height);
        // The item's height must match Layout exactly, so the pixels sampled below are at the
        // positions Layout gives.
        const QImage image = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPalette palette = tab.View()->palette();
        // Right of the texts: the band, then the button face, then the shadow line.
        const int x = item.right() - 3;
        // The band's first and last rows are Light, the row below the band is the Button face, and
        // the separator row is Dark.
        QCOMPARE(image.pixel(x, item.top() + 1), palette.color(QPalette::Light).rgb());
        QCOMPARE(image.pixel(x, item.top() + layout.BandHeight - 1), palette.color(QPalette::Light).rgb());
        QCOMPARE(image.pixel(x, item.top() + layout.BandHeight + 1), palette.color(QPalette::Button).rgb());
        QCOMPARE(image.pixel(x, item.top() + layout.Line), palette.color(QPalette::Dark).rgb());
        // Some text was drawn in the band.
        bool text = false;
        // Scans x 5..59 over the band rows from top + 5, where the time and author start at (5,
        // 5), for any pixel that is not the band colour.
        for (int px = 5; px < 60 && !text; ++px)
            for (int py = item.top() + 5; py < item.top() + layout.BandHeight && !text; ++py)
                text = image.pixel(px, py) != palette.color(QPalette::Light).rgb();
        QVERIFY(text);
    }

    // The viewport uses a pointing-hand cursor, and a click at the centre of the second item emits
    // LinkClicked once with that item's URL, fragment included.
    void clickOpensTheCommentsAddress() {
        TCommentsTab tab;
        tab.Fill({MakeComment("a", "p", "c", "http://host/journal.php?entry=1#comment1"),
                  MakeComment("b", "p", "c", "http://host/journal.php?entry=1#comment2")});
        ShowAt(tab, 400);
        QCOMPARE(tab.View()->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QSignalSpy opened(&tab, &TCommentsTab::LinkClicked);
        const QRect second = tab.View()->visualRect(Child<TCommentListModel>(tab, "Model")->index(1, 0));
        QTest::mouseClick(tab.View()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QString("http://host/journal.php?entry=1#comment2"));
    }

    void commandButtonsFollowTheirActions() {
        // The action is not owned by the tab here; it lives on the stack for the whole test.
        QAction clear(Ru("Очистить"));
        clear.setObjectName("ACommentsClear");
        TCommentsTab tab({&clear});
        // The tab names each button after its action's objectName plus "Button", and the button's
        // default action is that same action, so clicking the button triggers the action.
        auto* button = tab.findChild<QToolButton*>("ACommentsClearButton");
        QVERIFY(button);
        QCOMPARE(button->defaultAction(), &clear);
        QSignalSpy triggered(&clear, &QAction::triggered);
        button->click();
        QCOMPARE(triggered.count(), 1);
    }
};

QTEST_MAIN(CommentsTabTest)
#include "commentstab_test.moc"
