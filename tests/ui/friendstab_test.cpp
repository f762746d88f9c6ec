/*
 * Checks the friends tab from list data to screen. Marking friends read folds new posts into the
 * post total. Filling the tab fills its model and caption, rows are painted with a blue name and a
 * count cell, clicks and hover hints work on the name only, long names are cut short, and command
 * buttons mirror their actions. Most tests build a list with MakeFriends, fill a TFriendsTab, show
 * it with ShowAt, then read the model, a grab of the viewport, or the delegate's static geometry
 * helpers.
 */
#include "core/friends/friendlist.h"
#include "core/text/cp1251.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/qtext.h"
#include "ui/friends/frienddelegate.h"
#include "ui/friends/friendlistmodel.h"
#include "ui/friends/friendstab.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <climits>

namespace {

// Records are added in initializer order, so list indices match the order written; each record
// reads as name, id, posts, new posts.
TFriendList MakeFriends(std::initializer_list<TFriend> friends) {
    TFriendList list;
    for (const TFriend& item : friends)
        list.AddCopy(item);
    return list;
}

// Colour classifiers used on grabbed pixels; each demands one strong channel and two weak ones.
bool Reddish(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}
bool Bluish(QRgb pixel) {
    return qBlue(pixel) > 180 && qRed(pixel) < 100 && qGreen(pixel) < 100;
}
// Channels within 8 of each other count as grey; red below 200 keeps near-white background pixels
// out.
bool Greyish(QRgb pixel) {
    return qRed(pixel) < 200 && qAbs(qRed(pixel) - qGreen(pixel)) < 8 && qAbs(qRed(pixel) - qBlue(pixel)) < 8;
}

// The leftmost column of the row's band y0..y0+h that has a pixel passing test; -1 when none.
template <typename Test> int LeftmostColumn(const QImage& image, int top, int height, Test test) {
    // The scan goes column by column, so the first hit is the smallest x anywhere in the band; the
    // band must lie inside the image.
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < top + height; ++y)
            if (test(image.pixel(x, y)))
                return x;
    return -1;
}

} // namespace

class FriendsTabTest : public QObject {
    Q_OBJECT

private:
    // Used as the home directory for the whole run and removed when the test object is destroyed.
    QTemporaryDir Home;

    // Waiting for exposure and flushing events makes sure layout and painting are done before
    // geometry is read or the viewport grabbed.
    static void ShowAt(TFriendsTab& tab, int width, int height = 300) {
        tab.resize(width, height);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QCoreApplication::processEvents();
    }

    // Uses the same NameRect helper as the delegate, so the point lands on the link area whatever
    // the font metrics are.
    static QPoint NameCenter(TFriendsTab& tab, int row) {
        const QModelIndex index = Child<TFriendListModel>(tab, "Model")->index(row, 0);
        return TFriendDelegate::NameRect(tab.View()->visualRect(index), tab.View()->font(),
                                         index.data(TFriendListModel::NameRole).toString())
            .center();
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
    }

    void markingReadKeepsTheServicesTotal() {
        // Two records with one id: only the first is marked.
        TFriendList friends = MakeFriends({{"boris", 7, 10, 3}, {"vera", 8, 4, 2}, {"twin", 7, 1, 5}});
        // Id 7 matches boris first: posts become 10 + 3 = 13 and new posts 0, while twin keeps 1
        // and 5.
        QVERIFY(MarkFriendRead(friends, 7));
        QCOMPARE(friends[0].Posts, 13);
        QCOMPARE(friends[0].NewPosts, 0);
        QCOMPARE(friends[1].NewPosts, 2);
        QCOMPARE(friends[2].Posts, 1);
        QCOMPARE(friends[2].NewPosts, 5);
        // An id with no record reports false.
        QVERIFY(!MarkFriendRead(friends, 99));

        MarkAllFriendsRead(friends);
        for (int i = 0; i < friends.Count(); ++i)
            QCOMPARE(friends[i].NewPosts, 0);
        // vera gives 4 + 2 = 6 and twin 1 + 5 = 6.
        QCOMPARE(friends[1].Posts, 6);
        QCOMPARE(friends[2].Posts, 6);

        // Counters of a damaged file do not overflow.
        TFriendList odd = MakeFriends({{"x", 1, INT_MAX, 5}});
        MarkAllFriendsRead(odd);
        // INT_MAX + 5 is clamped at INT_MAX rather than wrapping.
        QCOMPARE(odd[0].Posts, INT_MAX);
    }

    void captionAndRowsFollowTheList() {
        TFriendsTab tab;
        QCOMPARE(tab.objectName(), QString("FriendsSheet"));
        // A null list gives no rows, and the caption then carries no count.
        QCOMPARE(tab.Fill(nullptr), 0);
        QCOMPARE(TFriendsTab::CaptionFor(tab.Total()), QString("Friends"));

        const TFriendList friends = MakeFriends({{Cp("борис"), 7, 10, 3}, {"vera", 8, 4, 0}, {"zero", 0, 0, 0}});
        QCOMPARE(tab.Fill(&friends), 3);
        QCOMPARE(TFriendsTab::CaptionFor(tab.Total()), QString("Friends - 3"));
        QCOMPARE(Child<TFriendListModel>(tab, "Model")->rowCount(), 3);
        // A name stored through Cp reads back from NameRole equal to the Ru string.
        QCOMPARE(Child<TFriendListModel>(tab, "Model")->index(0, 0).data(TFriendListModel::NameRole).toString(),
                 Ru("борис"));
        QCOMPARE(Child<TFriendListModel>(tab, "Model")->index(1, 0).data(TFriendListModel::NewPostsRole).toInt(), 0);
        QCOMPARE(Child<TFriendListModel>(tab, "Model")->index(2, 0).data(TFriendListModel::IdRole).toInt(), 0);

        const TFriendList none;
        // An empty list clears the rows left by the previous fill.
        QCOMPARE(tab.Fill(&none), 0);
        QCOMPARE(Child<TFriendListModel>(tab, "Model")->rowCount(), 0);
    }

    void rowsArePaintedWithNameAndCount() {
        TFriendsTab tab;
        const TFriendList friends = MakeFriends({{"boris", 7, 10, 3}, {"vera", 8, 4, 0}});
        tab.Fill(&friends);
        ShowAt(tab, 320);
        QWidget* viewport = tab.View()->viewport();
        const QRect first = tab.View()->visualRect(Child<TFriendListModel>(tab, "Model")->index(0, 0));
        const QRect second = tab.View()->visualRect(Child<TFriendListModel>(tab, "Model")->index(1, 0));
        // Rows of 20 pixels, stacked, as wide as the box.
        QCOMPARE(first.height(), 20);
        QCOMPARE(second.top(), first.bottom() + 1);
        QCOMPARE(first.width(), viewport->width());

        const QImage image = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The count cell is the last 30 pixels of the row.
        const int countLeft = first.width() - 30;
        // The red count starts 30 pixels from the right edge; the second row has no red, but grey there.
        const int red = LeftmostColumn(image, first.top(), 20, Reddish);
        QVERIFY2(red >= countLeft && red <= countLeft + 3, qPrintable(QString::number(red)));
        QCOMPARE(LeftmostColumn(image, second.top(), 20, Reddish), -1);
        QImage secondCount = image.copy(countLeft, second.top(), 30, 20);
        // Only the second row's count cell is searched; red below 170 leaves out the light row
        // background.
        QVERIFY(LeftmostColumn(secondCount, 0, 20, [](QRgb p) { return Greyish(p) && qRed(p) < 170; }) >= 0);
        // The blue name starts at 5.
        const int blue = LeftmostColumn(image, first.top(), 20, Bluish);
        QVERIFY2(blue >= 5 && blue <= 8, qPrintable(QString::number(blue)));
        // A pixel between name and count matches the palette's Light colour, so the row background
        // is filled with it.
        QCOMPARE(image.pixel(countLeft - 10, first.top() + 1), tab.View()->palette().color(QPalette::Light).rgb());

        // Only a nonzero new-post count is bold and red; zero is drawn in grey 128.
        QVERIFY(TFriendDelegate::CountFont(QFont(), 3).bold());
        QVERIFY(!TFriendDelegate::CountFont(QFont(), 0).bold());
        QCOMPARE(TFriendDelegate::CountColor(3), QColor(Qt::red));
        QCOMPARE(TFriendDelegate::CountColor(0), QColor(128, 128, 128));
        QCOMPARE(TFriendDelegate::NameColor(), QColor(Qt::blue));
    }

    void aClickOnANameReportsTheFriend() {
        TFriendsTab tab;
        const TFriendList friends = MakeFriends({{"boris", 7, 10, 3}, {"nobody", 0, 0, 0}});
        tab.Fill(&friends);
        ShowAt(tab, 320);
        QWidget* viewport = tab.View()->viewport();
        // The signal's first argument is the friend's id.
        QSignalSpy clicked(&tab, &TFriendsTab::FriendClicked);

        QTest::mouseClick(viewport, Qt::LeftButton, {}, NameCenter(tab, 0));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 7);
        // A friend with id 0 is a link too.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, NameCenter(tab, 1));
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked.at(1).at(0).toInt(), 0);

        // Beside the name, on the count, or pressed on one name and released on another: no click.
        const QRect row = tab.View()->visualRect(Child<TFriendListModel>(tab, "Model")->index(0, 0));
        // Half the row width plus 40 is past the short name; width minus 28 is inside the count
        // cell.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(row.width() / 2 + 40, row.center().y()));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(row.width() - 28, row.center().y()));
        // A press and release on different names, and a right click, must not emit.
        QTest::mousePress(viewport, Qt::LeftButton, {}, NameCenter(tab, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, NameCenter(tab, 1));
        QTest::mouseClick(viewport, Qt::RightButton, {}, NameCenter(tab, 0));
        QCOMPARE(clicked.count(), 2);
    }

    void theNameIsALinkWithAHint() {
        TFriendsTab tab;
        const TFriendList friends = MakeFriends({{"boris", 7, 10, 3}});
        tab.Fill(&friends);
        ShowAt(tab, 320);
        QWidget* viewport = tab.View()->viewport();
        const QPoint name = NameCenter(tab, 0);
        const QPoint elsewhere(tab.View()->visualRect(Child<TFriendListModel>(tab, "Model")->index(0, 0)).width() - 60,
                               name.y());

        QTest::mouseMove(viewport, name);
        // The cursor change may arrive after further event processing, so the value is polled
        // until it matches or times out.
        QTRY_COMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(viewport, elsewhere);
        QTRY_COMPARE(viewport->cursor().shape(), Qt::ArrowCursor);

        // Tooltip events are sent directly instead of waiting for the hover delay; a point off the
        // name must leave the tooltip empty.
        QHelpEvent over(QEvent::ToolTip, name, viewport->mapToGlobal(name));
        QApplication::sendEvent(viewport, &over);
        QTRY_COMPARE(QToolTip::text(), Ru("Открыть дневник"));
        QHelpEvent beside(QEvent::ToolTip, elsewhere, viewport->mapToGlobal(elsewhere));
        QApplication::sendEvent(viewport, &beside);
        QTRY_VERIFY(QToolTip::text().isEmpty());
    }

    void longNamesStopBeforeTheCount() {
        const QFont font;
        // In a 185-pixel row the count cell starts at 185 - 30 = 155, so the name, starting at (5,
        // 3), must end before that.
        const QRect row(0, 0, 185, 20);
        const QRect name = TFriendDelegate::NameRect(row, font, QString(200, QLatin1Char('W')));
        QVERIFY(name.right() < row.width() - 30);
        QCOMPARE(name.topLeft(), QPoint(5, 3));
        // 200 W characters cannot fit and end in an ellipsis, while in a 400-pixel row the listed
        // logins fit and are shown unchanged.
        QCOMPARE(TFriendDelegate::ShownName(row, font, QString(200, QLatin1Char('W'))).right(1), QString("…"));
        for (const char* login : {"boris", "vera", "WWWWWWWWWWWWWWW"})
            QCOMPARE(TFriendDelegate::ShownName(QRect(0, 0, 400, 20), font, login), QString(login));
        QCOMPARE(TFriendDelegate::CountRect(row, font, 12).topLeft(), QPoint(155, 3));
    }

    void commandButtonsFollowTheirActions() {
        QAction all(Ru("Читать все записи"));
        // A button's object name is its action's name plus Button, which is how the buttons are
        // found below.
        all.setObjectName("AFOpenLink");
        QAction reset(Ru("Пометить все как прочитанное"));
        reset.setObjectName("AFReset");
        TFriendsTab tab({&all, &reset});
        auto* allButton = tab.findChild<QToolButton*>("AFOpenLinkButton");
        auto* resetButton = tab.findChild<QToolButton*>("AFResetButton");
        QVERIFY(allButton && resetButton);
        QSignalSpy triggered(&reset, &QAction::triggered);
        // Clicking the button fires its action once, and the button shows the action's text.
        resetButton->click();
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(allButton->text(), Ru("Читать все записи"));
    }
};

// The generated main creates the application object that the widget tests need.
QTEST_MAIN(FriendsTabTest)
#include "friendstab_test.moc"
