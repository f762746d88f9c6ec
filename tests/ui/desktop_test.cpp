// How the program behaves on a Linux desktop: Qt's own texts in Russian, dialog
// frames, a saved placement off every screen, readable lists on a dark theme,
// the settings dialog's tabs and the hint of a first start.

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/settings/params.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "support/uifind.h"
#include "support/uiwindow.h"
#include "ui/app/about.h"
#include "ui/app/adduser.h"
#include "ui/app/closedlg.h"
#include "ui/app/placement.h"
#include "ui/app/userlogin.h"
#include "ui/common/contrast.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/translation.h"
#include "ui/entries/newpost.h"
#include "ui/entries/postdelegate.h"
#include "ui/entries/postlistmodel.h"
#include "ui/friends/frienddelegate.h"
#include "ui/friends/friendlistmodel.h"
#include "ui/mail/contactlist.h"
#include "ui/mail/kmailletter.h"
#include "ui/mail/kmshowletter.h"
#include "ui/news/commentdelegate.h"
#include "ui/news/commentlistmodel.h"
#include "ui/settings/paramswin.h"
#include "ui/widgets/progressbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>
#include <functional>
#include <memory>

namespace {

// Strips every '&' so that a caption such as "&Yes" compares as "Yes"; a doubled "&&" loses both
// characters.
QString WithoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

// A dark theme as desktops set one: light text on dark grounds.
QPalette DarkPalette() {
    // Each role gets the same colour in the Active, Inactive and Disabled groups, so a widget
    // drawn unfocused or disabled still gets dark grounds and light text.
    QPalette dark;
    const auto set = [&dark](QPalette::ColorRole role, QColor colour) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            dark.setColor(group, role, colour);
    };
    set(QPalette::Window, QColor(45, 45, 45));
    set(QPalette::WindowText, QColor(225, 225, 225));
    set(QPalette::Base, QColor(30, 30, 30));
    set(QPalette::Text, QColor(225, 225, 225));
    set(QPalette::Button, QColor(53, 53, 53));
    set(QPalette::ButtonText, QColor(225, 225, 225));
    set(QPalette::Light, QColor(72, 72, 72));
    set(QPalette::Mid, QColor(40, 40, 40));
    set(QPalette::Dark, QColor(25, 25, 25));
    set(QPalette::PlaceholderText, QColor(225, 225, 225, 80));
    set(QPalette::Highlight, QColor(42, 130, 218));
    set(QPalette::HighlightedText, QColor(255, 255, 255));
    return dark;
}

// What text drawn in a colour of ReadableContrast shows at least: antialiasing
// takes a little from thin stems. The designed colours on the dark palette
// below stay under 2.4.
constexpr double Seen = 2.8;

// The best contrast any pixel of area has against ground: text drawn there
// reaches its pen colour in its stems.
double TextContrast(const QImage& image, const QRect& area, const QColor& ground) {
    // Starts at 1.0, the value returned when the area holds no pixel, for example when it lies
    // wholly outside the image.
    double best = 1.0;
    // Clipping first keeps pixel() inside the image: QRect(150, 0, 35, 20) on a 185-pixel-wide row
    // reads columns 150 to 184, and a rect running past the edge loses only the part beyond it.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, ContrastRatio(QColor(image.pixel(x, y)), ground));
    return best;
}

// The magenta fill shows any pixel the delegate leaves unpainted, so a delegate that skips its
// background cannot pass by showing a palette colour. The option carries only the given palette,
// the application font and State_Enabled, with no selection or hover, so the colours checked are
// those of a row at rest.
QImage PaintRow(const QAbstractItemDelegate& delegate, const QModelIndex& index, const QPalette& palette, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.palette = palette;
    option.font = QApplication::font();
    option.state = QStyle::State_Enabled;
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

} // namespace

// QtTest runs the private slots in their declared order: initTestCase once, then init before each
// test, so each test starts from a home that WindowTestHome::Reset has cleared.
class DesktopTest : public QObject {
    Q_OBJECT

private:
    // The test home shared by every test: started once in initTestCase, then reset before each
    // test.
    WindowTestHome Test;

private slots:
    void initTestCase() { QVERIFY(Test.Start()); }
    void init() { WindowTestHome::Reset(); }

    // ------------------------------------------------------------ language

    void standardButtonsAndMenusAreRussian() {
        // Installed twice on purpose: the count below requires a second call to leave a single
        // translator among qApp's direct children rather than stacking another.
        QVERIFY(InstallQtTranslation(*qApp));
        QVERIFY(InstallQtTranslation(*qApp));
        QCOMPARE(qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

        // Standard buttons take their captions from Qt's own translation, so this checks that the
        // translation installed above is really in effect.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(WithoutMnemonic(box.button(QMessageBox::Yes)->text()), Ru("Да"));
        QCOMPARE(WithoutMnemonic(box.button(QMessageBox::No)->text()), Ru("Нет"));
        QCOMPARE(WithoutMnemonic(box.button(QMessageBox::Cancel)->text()), Ru("Отмена"));

        // A line edit's context menu puts the shortcut after a tab, as in "Undo\tCtrl+Z";
        // section() keeps only the part before the tab, and separators are skipped because they
        // have no text.
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList captions;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                captions << WithoutMnemonic(action->text()).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(captions.contains(Ru("Отменить действие")), qPrintable(captions.join(", ")));
        QVERIFY2(captions.contains(Ru("Вставить")), qPrintable(captions.join(", ")));
        // The English captions must be absent as well, so a menu that merely gained Russian items
        // next to the English ones fails.
        QVERIFY2(!captions.contains("Undo") && !captions.contains("Paste"), qPrintable(captions.join(", ")));

        // The editors of letters and of the settings' friend list: Russian, with Undo and Redo.
        QPlainTextEdit plain;
        // Both editor kinds are tested because each builds its own context menu.
        QTextEdit rich;
        for (QWidget* editor : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&rich)}) {
            // createStandardContextMenu is not reachable through QWidget, so the cast decides
            // which of the two concrete editors is asked; a QTextEdit fails the cast and takes the
            // second branch.
            std::unique_ptr<QMenu> editorMenu(qobject_cast<QPlainTextEdit*>(editor) ? plain.createStandardContextMenu()
                                                                                    : rich.createStandardContextMenu());
            QStringList texts;
            for (const QAction* action : editorMenu->actions())
                if (!action->isSeparator())
                    texts << WithoutMnemonic(action->text()).section(QLatin1Char('\t'), 0, 0);
            // Each of the four captions must appear in both editors' menus; the failure message
            // lists what the menu does hold.
            for (const char* caption : {"Отменить действие", "Повторить действие", "Вырезать", "Вставить"})
                QVERIFY2(texts.contains(Ru(caption)), qPrintable(texts.join(", ")));
        }
        // The program's own uses of Qt's captions.
        TAddUserWin addUser;
        // Compared without removing mnemonics, so this caption must carry no '&' at all.
        QCOMPARE(Child<QPushButton>(addUser, "Cancel")->text(), Ru("Отмена"));
        // The entry editor needs a user's params, a post list and a host to be built; the null
        // first argument is passed as the editor's first constructor parameter.
        TMyParams params("anna");
        TPostList posts("anna");
        QtHost host;
        TWinNewPost entryEditor(nullptr, posts, params, host);
        QStringList entryMenu;
        // Only the editor's own "EditMenu" is read; the whole list is compared in order, so an
        // added, missing or moved item fails.
        for (const QAction* action : Child<QMenu>(entryEditor, "EditMenu")->actions())
            if (!action->isSeparator())
                entryMenu << WithoutMnemonic(action->text());
        QCOMPARE(entryMenu, (QStringList{Ru("Отменить действие"), Ru("Повторить действие"), Ru("Вырезать"),
                                         Ru("Копировать"), Ru("Вставить"), Ru("Удалить"), Ru("Выделить всё")}));

        // The key names of the menus' shortcuts.
        QCOMPARE(QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText), QString("Enter"));
    }

    // ------------------------------------------------------------ dialog frames

    void dialogsHaveNoMinimizeOrMaximizeButton() {
        // These objects outlive the loop below because the lambdas capture them by reference and
        // build dialogs from them on each pass.
        TMyParams params("anna");
        params.Login = "anna";
        TGeneralParams general;
        // The user folder must exist before the dialogs that use the mail box and post list are
        // built.
        QVERIFY(MakeFolders(UserFolder("anna")));
        TPostList posts("anna");
        TKMailBox box("anna");
        TLetter letter;
        QtHost host;
        struct Case {
            const char* Name;
            std::function<QDialog*()> Make;
            // A default QSize is (-1, -1), which isEmpty() reports as empty, so the rows written
            // with {} skip the size checks.
            QSize Designed; // empty: the dialog may be resized
        };
        const std::vector<Case> cases = {
            {"AddUserWin", [] { return new TAddUserWin; }, {271, 108}},
            {"UserLoginWin", [] { return new TUserLoginWin; }, {275, 132}},
            {"AboutWin", [] { return new TAboutWin; }, {296, 126}},
            {"CloseDlg", [] { return new TCloseDlg; }, {267, 119}},
            {"ParamsWin", [&] { return new TParamsWin(host, params, general); }, {330, 351}},
            {"WinNewPost", [&] { return new TWinNewPost(nullptr, posts, params, host); }, {}},
            {"KMailLetterWin", [&] { return new TKMailLetterWin(box, params, false, nullptr); }, {}},
            {"KMShowLetterWin", [&] { return new TKMShowLetterWin(letter, box); }, {}},
        };
        for (const Case& c : cases) {
            // The unique_ptr deletes each dialog at the end of its pass, so only one is alive at a
            // time.
            std::unique_ptr<QDialog> dialog(c.Make());
            const Qt::WindowFlags flags = dialog->windowFlags();
            QVERIFY2(!(flags & Qt::WindowMinimizeButtonHint), c.Name);
            QVERIFY2(!(flags & Qt::WindowMaximizeButtonHint), c.Name);
            // Passes when the close button is asked for, or when CustomizeWindowHint is off, in
            // which case the window manager's default frame, close button included, applies.
            QVERIFY2(flags & Qt::WindowCloseButtonHint || !(flags & Qt::CustomizeWindowHint), c.Name);
            QCOMPARE(dialog->windowType(), Qt::Dialog);
            if (c.Designed.isEmpty())
                continue;
            // Shown first so that the layout settles the dialog's real size before it is measured.
            dialog->show();
            // A fixed-size dialog has equal minimum and maximum sizes; that is how "not resizable"
            // is checked.
            QVERIFY2(dialog->minimumSize() == dialog->maximumSize(), c.Name);
            // The designed size is a floor, e.g. at least 271 by 108 for the add-user dialog, so
            // larger fonts may grow a dialog but never shrink it.
            QVERIFY2(dialog->width() >= c.Designed.width() && dialog->height() >= c.Designed.height(), c.Name);
            // Nothing of the laid-out contents is cut off.
            QVERIFY2(dialog->width() >= dialog->minimumSizeHint().width(), c.Name);
            QVERIFY2(dialog->height() >= dialog->minimumSizeHint().height(), c.Name);
        }
        // The contact list is a sizeable tool window: no minimize button either.
        TContactWin contacts(box);
        // The contact list is not a QDialog, so only the minimize hint is checked for it.
        QVERIFY(!(contacts.windowFlags() & Qt::WindowMinimizeButtonHint));
    }

    void theLoginPromptWidensForALongLogin() {
        TUserLoginWin prompt;
        // Measured before the login is set, to compare against the width after show().
        const int narrow = prompt.width();
        // 120 'w' characters give a login far wider than the prompt's default width.
        prompt.SetLogin(std::string(120, 'w'));
        prompt.show();
        QVERIFY(prompt.width() > narrow);
        const QLabel* login = Child<QLabel>(prompt, "Login");
        // The label must be at least as wide as its size hint, so the long login is not clipped.
        QVERIFY(login->width() >= login->sizeHint().width());
    }

    void settingsShowAllTabsAndTheFriendsProgress() {
        TMyParams params("anna");
        params.Login = "anna";
        TGeneralParams general;
        QtHost host;
        TParamsWin dialog(host, params, general);
        dialog.show();
        // Waits until the window is on screen so the tab bar has its final geometry before the tab
        // rects are measured.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QTabWidget* pages = Child<QTabWidget>(dialog, "PageControl");
        const QTabBar* bar = pages->tabBar();
        QCOMPARE(bar->count(), 5);
        for (int i = 0; i < bar->count(); ++i) {
            // Every tab must lie wholly inside the bar; a tab pushed past its right edge fails
            // here and names itself.
            QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(bar->tabText(i)));
            QCOMPARE(bar->tabText(i).size(), pages->tabText(i).size()); // not elided
        }
        // The tab bar's buttons are looked up among its children; the check requires every one of
        // them to be hidden, so all five tabs must fit without scrolling.
        for (const QAbstractButton* arrow : bar->findChildren<QAbstractButton*>())
            QVERIFY(!arrow->isVisible());

        // The cast is needed because Child returned a const pointer; switching to the friends page
        // lays out the progress panel.
        const_cast<QTabWidget*>(pages)->setCurrentWidget(pages->findChild<QWidget*>("FriendsPage"));
        auto* progress = Child<TMyProgress>(dialog, "FriendsProgress");
        progress->show();
        progress->SetPosition(100);
        QWidget* panel = Child<QFrame>(dialog, "ProgressPanel");
        QVERIFY(progress->isVisible());
        // A bar squeezed to a single pixel or less would not show its cells.
        QVERIFY(progress->height() >= 2);
        // The progress bar's geometry is in the panel's coordinates, so it must fit within the
        // panel's own rect.
        QVERIFY(panel->rect().contains(progress->geometry()));
        // The white cells stand out from the panel's ground.
        const QImage image = panel->grab().toImage();
        const QColor ground = panel->palette().color(panel->backgroundRole());
        // The panel is grabbed as drawn and its lightest or darkest pixel is measured against the
        // panel's background role colour; the failure message gives that colour's name.
        QVERIFY2(TextContrast(image, image.rect(), ground) >= ReadableContrast, qPrintable(ground.name()));
    }

    // ------------------------------------------------------------ placement

    void placementOffEveryScreenMovesOntoTheNearest_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("placed");
        // Kept for reference only; the test slot builds its own 1920x1080 screen.
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("on screen stays") << QRect(214, 176, 598, 476) << QRect(214, 176, 598, 476);
        // The window spans x 1600 to 2198, so 320 of its 598 pixels stay on screen and nothing
        // moves.
        QTest::newRow("half on stays") << QRect(1600, 600, 598, 476) << QRect(1600, 600, 598, 476);
        // A place saved at 100 % read at 200 %: the title is reachable, the rest is not.
        QTest::newRow("mostly off comes back") << QRect(1700, 900, 598, 476) << QRect(1920 - 598, 1080 - 476, 598, 476);
        // Bigger than the screen in both directions: clipped to exactly the screen.
        QTest::newRow("larger than the screen it is on") << QRect(100, 100, 2400, 1200) << QRect(0, 0, 1920, 1080);
        QTest::newRow("unplugged monitor to the right")
            << QRect(2300, 200, 598, 476) << QRect(1920 - 598, 200, 598, 476);
        QTest::newRow("far to the left and above") << QRect(-5000, -3000, 598, 476) << QRect(0, 0, 598, 476);
        // A negative top would hide the title bar, so y is clamped to 0 while x stays.
        QTest::newRow("title bar above the screen") << QRect(300, -40, 598, 476) << QRect(300, 0, 598, 476);
        QTest::newRow("below the screen") << QRect(100, 1200, 598, 476) << QRect(100, 1080 - 476, 598, 476);
        QTest::newRow("larger than the screen is shrunk") << QRect(4000, 0, 3000, 2000) << QRect(0, 0, 1920, 1080);
        QTest::newRow("only a sliver left of the title")
            << QRect(1900, 100, 598, 476) << QRect(1920 - 598, 100, 598, 476);
        Q_UNUSED(screen);
    }

    void placementOffEveryScreenMovesOntoTheNearest() {
        QFETCH(QRect, saved);
        QFETCH(QRect, placed);
        // A single 1920x1080 screen for every row.
        QCOMPARE(PlaceOnScreens(saved, {QRect(0, 0, 1920, 1080)}), placed);
    }

    void aFirstStartFitsASmallScreen() {
        // Only the height is cut: 476 does not fit in 422, while the width of 598 fits in 640.
        QCOMPARE(FitOnScreen(QSize(598, 476), QRect(0, 0, 640, 422)), QSize(598, 422));
        QCOMPARE(FitOnScreen(QSize(598, 476), QRect(0, 0, 1920, 1050)), QSize(598, 476));
        // An empty QRect, as for an unknown screen, leaves the size unchanged.
        QCOMPARE(FitOnScreen(QSize(598, 476), QRect()), QSize(598, 476));
    }

    void placementChoosesTheNearestOfSeveralScreens() {
        // Two screens side by side: the right one covers x 1920 to 3199.
        const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        // Right monitor still there: a window on it stays.
        QCOMPARE(PlaceOnScreens(QRect(2500, 100, 598, 476), screens), QRect(2500, 100, 598, 476));
        // Far beyond the right monitor: onto the right monitor.
        QCOMPARE(PlaceOnScreens(QRect(6000, 100, 598, 476), screens), QRect(1920 + 1280 - 598, 100, 598, 476));
        // No screens known: nothing to go by.
        QCOMPARE(PlaceOnScreens(QRect(-9000, 0, 598, 476), {}), QRect(-9000, 0, 598, 476));
    }

    void theWindowComesBackFromAnUnpluggedMonitor() {
        {
            // Saved inside its own block so that the settings are written and released before the
            // window reads them.
            TGeneralParams general;
            // 20000 to the right and 9000 above lie beyond any likely desktop.
            general.Left = 20000;
            general.Top = -9000;
            general.Width = 500;
            general.Height = 300;
            general.Save();
        }
        auto window = NewTestWindow();
        // Compared against the primary screen's available area, so panels and docks are excluded.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect placed(window->pos(), window->size());
        QVERIFY2(screen.contains(placed),
                 qPrintable(
                     QString("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
        // Moving the window back keeps its saved size of 500 by 300.
        QCOMPARE(window->size(), QSize(500, 300));

        // A saved place on the screen is kept as it was.
        {
            TGeneralParams general;
            general.Left = screen.left() + 10;
            general.Top = screen.top() + 20;
            general.Save();
        }
        window = NewTestWindow();
        // A position that is already on screen is kept to the pixel: 10 and 20 from the available
        // area's corner.
        QCOMPARE(window->pos(), screen.topLeft() + QPoint(10, 20));
    }

    // ------------------------------------------------------------ dark theme

    void listsStayReadableOnADarkTheme() {
        const QPalette dark = DarkPalette();

        // The delegate reads only these roles, so a plain item model with one row is enough to
        // paint one post.
        QStandardItemModel posts(1, 1);
        const QModelIndex post = posts.index(0, 0);
        posts.setData(post, true, TPostListModel::PresentRole);
        posts.setData(post, "12:34", TPostListModel::TimeTextRole);
        posts.setData(post, Ru("5 Марта 2004 г."), TPostListModel::DateTextRole);
        posts.setData(post, Ru("МММММ"), TPostListModel::TitleRole);
        posts.setData(post, Ru("ЖЖЖЖЖЖ ЖЖЖЖЖ"), TPostListModel::DigestRole);
        TPostDelegate postDelegate;
        // The header band is painted in the palette's Light colour; every header text below is
        // measured against it.
        const QColor band = dark.color(QPalette::Light);
        for (const bool sending : {false, true}) {
            posts.setData(post, sending, TPostListModel::SendingRole);
            const QImage row = PaintRow(postDelegate, post, dark, QSize(300, 80));
            const QColor back = sending ? TPostDelegate::SendingColor() : dark.color(QPalette::Button);
            // The pixel at (299, 60) lies right of and below the text, so it shows the row's own
            // ground: the button face at rest, SendingColor while sending.
            QCOMPARE(QColor(row.pixel(299, 60)), back);
            // The date in the header band, right of the time.
            QVERIFY(TextContrast(row, QRect(30, 0, 150, 20), band) >= Seen);
            // Title and text below it, on the row's own colour.
            QVERIFY2(TextContrast(row, QRect(0, 22, 300, 40), back) >= Seen, sending ? "being sent" : "at rest");
        }

        QStandardItemModel friends(2, 1);
        friends.setData(friends.index(0, 0), "boris", TFriendListModel::NameRole);
        // One friend with 3 new posts and one with 0, so the count column is painted both with and
        // without new posts.
        friends.setData(friends.index(0, 0), 3, TFriendListModel::NewPostsRole);
        friends.setData(friends.index(1, 0), "vera", TFriendListModel::NameRole);
        friends.setData(friends.index(1, 0), 0, TFriendListModel::NewPostsRole);
        TFriendDelegate friendDelegate;
        for (int i = 0; i < 2; ++i) {
            const QImage row = PaintRow(friendDelegate, friends.index(i, 0), dark, QSize(185, 20));
            QVERIFY2(TextContrast(row, QRect(0, 0, 100, 20), band) >= Seen, "name");
            // The count sits at the right end of the 185-pixel row, in columns 150 to 184.
            QVERIFY2(TextContrast(row, QRect(150, 0, 35, 20), band) >= Seen, "count");
        }

        QStandardItemModel comments(1, 1);
        const QModelIndex comment = comments.index(0, 0);
        comments.setData(comment, "12:00 01.02.2004", TCommentListModel::TimeRole);
        comments.setData(comment, Ru("Автор: boris"), TCommentListModel::AuthorRole);
        comments.setData(comment, Ru("ЖЖЖЖ запись ЖЖЖЖ"), TCommentListModel::PostTextRole);
        comments.setData(comment, Ru("ММММ"), TCommentListModel::CommentTextRole);
        QListView commentView;
        // The comment delegate is built with a view as its parent.
        TCommentDelegate commentDelegate(&commentView);
        // The painted height follows the delegate's own size hint, raised to at least 60 pixels
        // below, so the band and the excerpt fit.
        const QSize size(300, commentDelegate.sizeHint(QStyleOptionViewItem(), comment).height());
        const QImage row = PaintRow(commentDelegate, comment, dark, QSize(300, std::max(size.height(), 60)));
        const int bandHeight = [&] {
            int y = 0;
            // Counts rows from the top at the far right column until the first pixel that is not
            // exactly the band colour; that count is the band's height.
            while (y < row.height() && QColor(row.pixel(299, y)) == band)
                ++y;
            return y;
        }();
        // A band of 10 pixels or fewer could not hold the time and author lines.
        QVERIFY(bandHeight > 10);
        // The author line, grey text, at the bottom of the band.
        QVERIFY(TextContrast(row, QRect(0, bandHeight / 2, 300, bandHeight / 2), band) >= Seen);
        // The entry's excerpt, grey text, on the button face below the band.
        QVERIFY(TextContrast(row, QRect(0, bandHeight + 2, 300, 14), dark.color(QPalette::Button)) >= Seen);
    }

    void designedColoursStayOnALightTheme() {
        // Where they read well the designed colours are kept as they are.
        const QColor white(255, 255, 255);
        // Mid grey on white already reads well enough, so ReadableOn returns it unchanged; the
        // same holds for blue, red and black on yellow below.
        QCOMPARE(ReadableOn(QColor(128, 128, 128), white, Qt::black), QColor(128, 128, 128));
        QCOMPARE(ReadableOn(QColor(0, 0, 255), white, Qt::black), QColor(0, 0, 255));
        QCOMPARE(ReadableOn(QColor(255, 0, 0), white, Qt::black), QColor(255, 0, 0));
        QCOMPARE(ReadableOn(Qt::black, QColor(255, 255, 0), Qt::black), QColor(Qt::black));
        // Light text on yellow turns dark.
        QVERIFY(ContrastRatio(ReadableOn(QColor(225, 225, 225), QColor(255, 255, 0), Qt::black), QColor(255, 255, 0)) >=
                ReadableContrast);
        // A palette whose text colour does not help still gets a readable colour.
        QVERIFY(ContrastRatio(ReadableOn(QColor(60, 60, 60), QColor(50, 50, 50), QColor(55, 55, 55)),
                              QColor(50, 50, 50)) >= ReadableContrast);
    }

    // The window on a dark theme, with an entry being published.
    // QUORVEL_DESKTOP_SHOTS=FOLDER keeps the picture (docs/mainwindow-dark.png).
    void aDarkThemeReadsWellInTheWindow() {
        QVERIFY(WriteProfile("anna"));
        {
            TPostList posts("anna");
            // Each entry is dated in March 2004 from its day: day 5 gives 14:25, day 6 gives
            // 15:30, day 7 gives 16:35.
            const auto add = [&posts](const char* title, const char* text, int day) {
                TPost entry;
                entry.Title = Cp(title);
                entry.Text = Cp(text);
                entry.Time = EncodeDateTime(2004, 3, day, 9 + day, 5 * day, 0, 0);
                posts.Add(entry);
            };
            add("Выходные за городом", "Ездили на дачу: [B]первый тёплый день[/B] в этом году.", 5);
            add("Список книг", "[I]Мастер и Маргарита[/I], Пикник на обочине и ещё пара книг.", 6);
            add("Черновик", "Пока только мысль о том, что написать.", 7);
            // Saved before the window exists, so the window loads the three entries at login.
            posts.Save();
        }
        // The light palette is kept so it can be put back once the window is gone; otherwise the
        // dark palette would carry over into later tests.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(DarkPalette());
        auto window = NewTestWindow();
        window->resize(620, 480);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->LoggedIn());
        ShowSheet(*window, "RecordsSheet");
        // The window's live post list: changing it and calling RefreshPosts shows the first entry
        // as being published.
        TPostList& posts = *window->Session().PostList;
        posts.Busy = true;
        posts.begin()->Sending = true;
        window->RefreshPosts();
        // Gives the window 100 ms to repaint before the grab.
        QTest::qWait(100);
        // Converted to RGB32 so the pixels compare as plain colours against SendingColor.
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The busy and sending marks are cleared and the list refreshed before the window is
        // exited.
        posts.begin()->Sending = false;
        posts.Busy = false;
        window->RefreshPosts();
        QVERIFY(ExitByMenu(*window));
        // The window is destroyed before the light palette is restored.
        window.reset();
        QApplication::setPalette(light);

        if (const QByteArray keep = qgetenv("QUORVEL_DESKTOP_SHOTS"); !keep.isEmpty())
            QVERIFY(shot.save(QDir(QString::fromLocal8Bit(keep)).filePath("mainwindow-dark.png")));
        // Mostly dark: the window follows the theme.
        int darkPixels = 0;
        // Grows to the bounding box of every pixel that is exactly SendingColor.
        QRect yellow;
        const QColor sending = TPostDelegate::SendingColor();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel(shot.pixel(x, y));
                // Lightness runs from 0 to 255; below 100 counts as dark.
                if (pixel.lightness() < 100)
                    ++darkPixels;
                if (pixel == sending)
                    yellow |= QRect(x, y, 1, 1);
            }
        // More than half of all pixels must be dark.
        QVERIFY(darkPixels > shot.width() * shot.height() / 2);
        // The entry being published is yellow, with dark text on it.
        QVERIFY(yellow.height() > 20);
        // Measures the text inside the yellow box against the yellow itself.
        QVERIFY(TextContrast(shot, yellow, sending) >= Seen);
    }

    // ------------------------------------------------------------ first start

    // QUORVEL_DESKTOP_SHOTS=FOLDER keeps the picture (docs/first-start.png).
    void aFirstStartShowsHowToBegin() {
        // No profile exists after Reset, so the window starts without a user and shows the hint.
        auto window = NewTestWindow();
        const QLabel* hint = Child<QLabel>(*window, "FirstStartHint");
        QVERIFY(hint->isVisibleTo(window.get()));
        if (const QByteArray keep = qgetenv("QUORVEL_DESKTOP_SHOTS"); !keep.isEmpty()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(window->grab().save(QDir(QString::fromLocal8Bit(keep)).filePath("first-start.png")));
            window->hide();
        }
        QVERIFY(hint->text().contains(Ru("«Дневник → Пользователи → Новый пользователь...»")));
        QVERIFY(hint->text().contains(Ru("Получить с сервера")));
        // Plain text, so the quotes and arrow show as written and nothing is read as markup.
        QCOMPARE(hint->textFormat(), Qt::PlainText);
        // The menu path it names exists as written.
        const auto* users = qobject_cast<QMenu*>(Named<QMenu>(window.get(), "NChangeUser")->parent());
        QVERIFY(users);
        QCOMPARE(users->title(), Ru("Пользователи"));
        const auto* journal = qobject_cast<QMenu*>(users->parent());
        QVERIFY(journal);
        // The journal menu's title has its mnemonic '&' removed before comparing.
        QCOMPARE(journal->title().remove('&'), Ru("Дневник"));
        QStringList items;
        for (const QAction* action : users->actions())
            items << action->text();
        QVERIFY2(items.contains(Ru("Новый пользователь...")), qPrintable(items.join(", ")));

        for (const char* step :
             {"Впишите логин и пароль", "«Соединение»", "«Проверять новые сообщения»", "«Online-сервис»"})
            QVERIFY2(hint->text().contains(Ru(step)), step);
        // Before any user exists, no step is marked done.
        QVERIFY(!hint->text().contains(Ru("готово")));

        // The hint stays, each step marked done, until the last one is.
        QVERIFY(WriteProfile("anna"));
        // With a profile written, the new window logs in as anna, which counts as the first step
        // done.
        window = NewTestWindow();
        QVERIFY(window->LoggedIn());
        hint = Child<QLabel>(*window, "FirstStartHint");
        TMyParams& params = *window->Session().MyParams;
        QCOMPARE(hint->text().count(Ru("готово")), 1);
        QVERIFY(hint->isVisibleTo(window.get()));
        params.Password = "anna";
        // UpdateFirstStartHint is called after each change; the count of done marks only moves
        // once the hint is updated.
        window->Users().UpdateFirstStartHint();
        QCOMPARE(hint->text().count(Ru("готово")), 2);
        // Adding a friend completes the third step, but the hint stays while one step is left.
        params.Friends.AddCopy({"boris", 2, 0, 0});
        window->Users().UpdateFirstStartHint();
        QCOMPARE(hint->text().count(Ru("готово")), 3);
        QVERIFY(hint->isVisibleTo(window.get()));
        // Turning message checks on finishes the last step, and the hint is hidden.
        params.CheckMessages = true;
        window->Users().UpdateFirstStartHint();
        QVERIFY(!hint->isVisibleTo(window.get()));
        // A user who exists but is not logged in needs no hint either.
        QVERIFY(window->Users().LogOut());
        // Looked up again after logging out, because a user who exists but is not logged in must
        // not see the hint either.
        QVERIFY(!Child<QLabel>(*window, "FirstStartHint")->isVisibleTo(window.get()));
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
