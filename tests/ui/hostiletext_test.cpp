// Texts from outside stay inert on every surface of the window: shown as the
// characters they are (never as markup, never a live link or a loaded file), a
// very long one inside the screen and its row, and only web addresses are handed
// to the desktop.

#include "core/friends/friendlist.h"
#include "core/mail/kmail.h"
#include "core/mail/lettertext.h"
#include "core/net/servicehost.h"
#include "core/news/commentlist.h"
#include "core/recovery/recovery.h"
#include "core/search/search.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/text/datetime.h"
#include "support/hostiletexts.h"
#include "support/uihome.h"
#include "support/uimailcontext.h"
#include "support/uiwindow.h"
#include "ui/app/about.h"
#include "ui/app/log.h"
#include "ui/app/splash.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/links.h"
#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/searchfield.h"
#include "ui/friends/frienddelegate.h"
#include "ui/friends/friendlistmodel.h"
#include "ui/friends/friendstab.h"
#include "ui/mail/kmailletter.h"
#include "ui/mail/kmailwin.h"
#include "ui/mail/kmshowletter.h"
#include "ui/mail/lettermodel.h"
#include "ui/mail/mailcommon.h"
#include "ui/news/commentdelegate.h"
#include "ui/news/commentlistmodel.h"
#include "ui/news/commentstab.h"
#include "ui/widgets/trayicon.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <memory>

namespace {

// What the text is after the trip through windows-1251 that every stored text makes.
QString Stored(const QString& text) {
    // Any character the encoding cannot carry is lost here just as in storage, so tests compare
    // the widgets with this result and not with the raw text.
    return ToQt(FromQt(text));
}

// What a tooltip shows of tip, read the way QToolTip reads it.
QString ToolTipShows(const QString& tip) {
    // Text that Qt would not take as rich text is shown as it is; anything else is parsed as HTML
    // and read back as plain text. A tip escaped as HTML then compares equal to the text it came
    // from.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Pending events are processed first so that layouts and delayed updates land before painting. The
// image is thrown away: what matters is that every label and delegate paints once with the text.
void Render(QWidget& widget) {
    QCoreApplication::processEvents();
    QImage canvas(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&canvas);
}

// The primary screen's area without task bars; every size check compares a window with it.
QRect Available() {
    return QApplication::primaryScreen()->availableGeometry();
}

// A letter whose every field is the hostile text.
TLetter HostileLetter(const QString& text) {
    // The date is fixed, so each row's letter differs only in its text fields, and every field
    // goes through FromQt so it holds the bytes storage would hold.
    TLetter letter(EncodeDateTime(2004, 3, 5, 9, 7, 0, 0));
    letter.From = FromQt(text);
    letter.To = FromQt(text);
    letter.Title = FromQt(text);
    letter.Text = FromQt(text);
    return letter;
}

} // namespace

// Every _data function except the link table fills its rows from AddHostileTextRows. The tests
// share Home and the recording link opener that initTestCase installs once.
class HostileTextTest : public QObject {
    Q_OBJECT

private:
    // The program's home for the whole run; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir Home;
    // Every URL that reached the link opener; init clears it, so each row sees only its own
    // openings.
    QList<QUrl> Opened;

private slots:
    // Runs once before all tests. Automatic answers keep modal boxes from blocking, and the opener
    // records each URL and reports success without starting anything on the desktop.
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        Dialogs::SetAutoAnswer(true);
        TWindowSession::SplashPauseMs = 0;
        SetLinkOpener([this](const QUrl& url) {
            Opened << url;
            return true;
        });
    }

    // Runs before each test row, so counts of shown boxes and opened links start from zero.
    void init() {
        Dialogs::ClearShown();
        Opened.clear();
    }

    // ------------------------------------------------------------ message boxes

    void messageBoxesShowPlainText_data() { AddHostileTextRows(); }

    void messageBoxesShowPlainText() {
        QFETCH(QString, text);
        // What a caller asks for is what the box records, whole.
        Dialogs::MessageBox(nullptr, text, Ru("Ошибка"), QMessageBox::Critical);
        // back() is the record this call has just added.
        QCOMPARE(Dialogs::Shown().back().Text, text);

        const auto box = Dialogs::NewMessageBox(nullptr, text, Ru("Ошибка"), QMessageBox::Critical);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // A huge text is cut and ends in U+2026; dropping that one character must leave an exact
        // prefix of the original.
        if (IsHuge(text)) {
            QVERIFY(box->text().endsWith(QChar(0x2026)));
            QVERIFY(text.startsWith(box->text().chopped(1)));
        } else {
            QCOMPARE(box->text(), text);
        }
        // qt_msgbox_label is the object name QMessageBox gives its text label; the label's own
        // format is what decides how the text is drawn.
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), box->text());
        // A 9000 by 9000 picture, a table as wide, a megabyte: all inside the screen.
        box->show();
        // A window's size is final only once it is exposed; checking earlier would measure a box
        // not yet laid out.
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QVERIFY2(box->width() <= Available().width() && box->height() <= Available().height(),
                 qPrintable(QStringLiteral("%1x%2").arg(box->width()).arg(box->height())));
    }

    void longTextsKeepTheBoxOnTheScreen_data() {
        QTest::addColumn<QString>("text");
        // Each row grows the box another way: BoxTextChars * 3 characters on one line, 100000
        // lines of 5 characters (500000 in all), BoxTextLines lines of 400 characters, and 5000
        // words of 5 characters that can wrap.
        QTest::newRow("one line") << QString(BoxTextChars * 3, QLatin1Char('w'));
        QTest::newRow("many short lines") << QStringLiteral("line\n").repeated(100000);
        QTest::newRow("long lines") << (QString(400, QLatin1Char('m')) + '\n').repeated(BoxTextLines);
        QTest::newRow("words") << QStringLiteral("word ").repeated(5000);
    }

    void longTextsKeepTheBoxOnTheScreen() {
        QFETCH(QString, text);
        const auto box = Dialogs::NewMessageBox(nullptr, text, Ru("Ошибка"), QMessageBox::Critical);
        // The kept text plus the one ellipsis character may not pass BoxTextChars + 1.
        QVERIFY(box->text().size() <= BoxTextChars + 1);
        QVERIFY(text.startsWith(box->text().chopped(1)));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QVERIFY2(box->width() <= Available().width() && box->height() <= Available().height(),
                 qPrintable(QStringLiteral("%1x%2").arg(box->width()).arg(box->height())));
    }

    // ------------------------------------------------------------ labels, tooltips, tray, log

    void labelsShowPlainText_data() { AddHostileTextRows(); }

    void labelsShowPlainText() {
        QFETCH(QString, text);
        TSplashWin splash;
        // Panel1 is the splash's message label; setting the text afterwards must not switch it to
        // rich text.
        auto* message = splash.findChild<QLabel*>("Panel1");
        QVERIFY(message);
        message->setText(text);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // As rich text the picture alone would ask for 9000 pixels.
        QVERIFY(message->sizeHint().height() < 200);

        const std::string host = ServiceHost();
        // The about window reads the service host while it is built, so the host is set just
        // around the constructor and put back at once for the tests after it.
        SetServiceHost(FromQt(text).substr(0, 1000));
        TAboutWin about;
        SetServiceHost(host);
        auto* link = about.findChild<QLabel*>("JournalLink");
        QVERIFY(link);
        QCOMPARE(link->textFormat(), Qt::PlainText);
        QVERIFY(link->sizeHint().height() < 200);
    }

    void tooltipsShowPlainText_data() { AddHostileTextRows(); }

    void tooltipsShowPlainText() {
        QFETCH(QString, text);
        // A huge text gives a tip under 1000 characters whose plain reading, without its last
        // character, starts the original.
        const QString tip = PlainToolTip(text);
        if (IsHuge(text)) {
            QVERIFY(tip.size() < 1000);
            QVERIFY(text.startsWith(ToolTipShows(tip).chopped(1)));
        } else {
            QCOMPARE(ToolTipShows(tip), text);
        }

        // The tray tip: the first TipLength characters, as they are.
        QWidget window;
        TTrayIcon tray(&window, 0);
        tray.ShowIcon(QIcon(), text);
        auto* icon = tray.findChild<QSystemTrayIcon*>("TrayIcon");
        QVERIFY(icon);
        // Both ShowIcon and SetTip must leave the same tip; left() returns the whole text when it
        // is shorter than TipLength.
        QCOMPARE(ToolTipShows(icon->toolTip()), text.left(TTrayIcon::TipLength));
        tray.SetTip(text);
        QCOMPARE(ToolTipShows(icon->toolTip()), text.left(TTrayIcon::TipLength));
    }

    void theLogWindowIsPlainText_data() { AddHostileTextRows(); }

    void theLogWindowIsPlainText() {
        QFETCH(QString, text);
        TLogWin log;
        // The log is looked up as a QWidget and cast, so a widget of another type gives null and
        // fails here.
        auto* lines = qobject_cast<QPlainTextEdit*>(log.findChild<QWidget*>("Log"));
        QVERIFY(lines);
        // A refused check's text from the service, as the log shows it.
        log.Append(text);
        // Line breaks may come back either as paragraph separators or as newlines, so either
        // ending is accepted.
        QVERIFY(lines->toPlainText().endsWith(QString(text).replace(QLatin1Char('\n'), QChar::ParagraphSeparator)) ||
                lines->toPlainText().endsWith(text));
    }

    // ------------------------------------------------------------ mail

    void theMailTabShowsLettersAsTheyAre_data() { AddHostileTextRows(); }

    void theMailTabShowsLettersAsTheyAre() {
        QFETCH(QString, text);
        QTemporaryDir folder;
        // Mailbox and settings files live in a folder of this row only, so nothing written by
        // another row is read back.
        TKMailBox box("anna", folder.filePath("kmail.bin").toStdString());
        TMyParams params("anna", folder.filePath("user.cfg").toStdString());
        params.Login = "anna";
        box.Inbox.Add(HostileLetter(text));
        QtHost host;
        QObject owner;
        const TMailActions set = BareMailActions(owner);
        TKMailWin tab(std::make_unique<TestMailContext>(box, params, host), set);
        tab.findChild<QTimer*>("KMReadTimer")->setInterval(3000);
        tab.resize(598, 380);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        ShowMailFolder(tab, 0);
        auto* letters = tab.findChild<QTableView*>("KMailLetters");
        QVERIFY(letters);
        // Selecting the first row is what fills the From, To and Title fields and the preview.
        letters->selectionModel()->setCurrentIndex(letters->model()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Render(tab);

        const QString stored = Stored(text);
        for (const char* name : {"KMFrom", "KMTo", "KMTitle"}) {
            auto* field = tab.findChild<QLineEdit*>(name);
            QVERIFY2(field, name);
            // FieldText's cut always applies; only a text short enough to escape the cut must come
            // back whole.
            QCOMPARE(field->text(), FieldText(stored));
            if (!IsHuge(text))
                QCOMPARE(field->text(), stored);
        }
        auto* preview = tab.findChild<QPlainTextEdit*>("KMailLetter");
        QVERIFY(preview);
        const QString letterText = LetterTextToQt(FromQt(text));
        QCOMPARE(preview->toPlainText(), PreviewText(letterText));
        if (!IsHuge(text))
            QCOMPARE(preview->toPlainText(), letterText);

        // Each cell of the row shows its text on one line, inside the cell.
        for (int column = 0; column < letters->model()->columnCount(); ++column) {
            const QModelIndex cell = letters->model()->index(0, column);
            // Each cell's text is elided into 200 pixels; the result must stay on one line and
            // within that width.
            const QString shown = ElidedLine(cell.data().toString(), letters->fontMetrics(), 200);
            QVERIFY(!shown.contains('\n'));
            QVERIFY(letters->fontMetrics().horizontalAdvance(shown) <= 200);
        }

        // Found by a search over every folder: the row names its folder, and the
        // preview marks the match in the same plain text.
        const std::string start = FromQt(stored).substr(0, 12);
        tab.findChild<TSearchField*>("SearchField")->setText(ToQt(start));
        tab.findChild<QCheckBox*>("SearchAllFolders")->setChecked(true);
        // QTRY_VERIFY keeps polling until the field's query holds the same words, since the search
        // may take the text later than setText.
        QTRY_VERIFY(tab.findChild<TSearchField*>("SearchField")->Query().Words() == TSearchQuery(start).Words());
        QCOMPARE(letters->model()->rowCount(), 1);
        letters->selectionModel()->setCurrentIndex(letters->model()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Render(tab);
        QCOMPARE(preview->toPlainText(), PreviewText(letterText));
        // Only a query that has words is expected to name the letter's folder and mark the match
        // in the preview.
        if (!TSearchQuery(start).Empty()) {
            QCOMPARE(letters->model()->index(0, TLetterListModel::FolderColumn).data().toString(), Ru("Входящие"));
            QVERIFY(!preview->extraSelections().isEmpty());
        }
    }

    void theViewerAndTheEditorHoldTheWholeLetter_data() { AddHostileTextRows(); }

    void theViewerAndTheEditorHoldTheWholeLetter() {
        QFETCH(QString, text);
        QTemporaryDir folder;
        TKMailBox box("anna", folder.filePath("kmail.bin").toStdString());
        TMyParams params("anna", folder.filePath("user.cfg").toStdString());
        params.Login = "anna";
        const TLetter letter = HostileLetter(text);
        const QString letterText = LetterTextToQt(letter.Text);

        TKMShowLetterWin viewer(letter, box);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        Render(viewer);
        auto* message = viewer.findChild<QPlainTextEdit*>("Message");
        QVERIFY(message);
        // The viewer must hold the whole letter text, with no cut, unlike the tab's preview.
        QCOMPARE(message->toPlainText(), letterText);
        auto* title = viewer.findChild<QLineEdit*>("Title");
        QVERIFY(title);
        QCOMPARE(title->text(), FieldText(Stored(text)));

        // A forward carries the whole text, and the editor gives it back whole.
        const TLetter forward = MakeForwardLetter(letter, "anna");
        TKMailLetterWin editor(box, params, true, &forward);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        Render(editor);
        QCOMPARE(editor.MessageText(), forward.Text);
        QVERIFY(editor.findChild<QPlainTextEdit*>("Message")->toPlainText().contains(letterText));
    }

    // The offer of recovered work names letters by recipient and subject, which
    // a reply or forward took from another user.
    void theRecoveryOfferListsTitlesAsTheyAre_data() { AddHostileTextRows(); }

    void theRecoveryOfferListsTitlesAsTheyAre() {
        QFETCH(QString, text);
        // Clearing the program folder first means the offer can only be about the file this row
        // saves.
        QDir(QString::fromStdString(ProgramFolder())).removeRecursively();
        QVERIFY(WriteProfile("anna"));
        TRecovery letter;
        letter.Kind = TRecovery::rkLetter;
        letter.To = FromQt(text);
        letter.Title = FromQt(text);
        letter.Text = FromQt(text);
        SaveRecovery(NewRecoveryPath(UserFolder("anna")), letter);
        Dialogs::SetNextAnswer(QMessageBox::Cancel); // keep it; no editor opens
        auto window = NewTestWindow();
        // QTRY waits for the one box the window shows at start: the offer.
        QTRY_COMPARE(Dialogs::Shown().size(), std::size_t(1));
        const QString offer = Dialogs::Shown().front().Text;
        // However long the texts, the offer stays under 2000 characters, and every character is
        // either a newline or neither a control character nor U+2028.
        QVERIFY(offer.size() < 2000);
        for (const QChar c : offer)
            QVERIFY2(c == QLatin1Char('\n') || (c.category() != QChar::Other_Control && c != QChar(0x2028)),
                     qPrintable(QString::number(c.unicode(), 16)));
        // The first 20 stored characters are expected verbatim in the offer only when none of them
        // is a control character, since those are not shown as they are.
        const QString start = Stored(text).left(20);
        bool plain = true;
        for (const QChar c : start)
            plain = plain && c.category() != QChar::Other_Control;
        if (plain)
            QVERIFY2(offer.contains(start), qPrintable(offer));
        window->Users().Discard();
        // The window is destroyed before the folder is removed.
        window.reset();
        // The kept file would be offered to the next test's login.
        QDir(QString::fromStdString(ProgramFolder())).removeRecursively();
    }

    // ------------------------------------------------------------ comments and friends

    void theCommentsTabShowsCommentsAsTheyAre_data() { AddHostileTextRows(); }

    void theCommentsTabShowsCommentsAsTheyAre() {
        QFETCH(QString, text);
        TComment comment;
        comment.UserName = FromQt(text);
        comment.PostText = FromQt(text);
        comment.CommentText = FromQt(text);
        // The address, date and time are fixed, so only the three texts vary between rows.
        comment.Url = "http://host/c";
        comment.CommentDate = "05.03.2004";
        comment.CommentTime = "12:30";
        TCommentsTab tab;
        tab.Fill({comment});
        tab.resize(400, 600);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        Render(tab);
        auto* list = tab.findChild<QAbstractItemView*>("CommentListBox");
        QVERIFY(list);
        const QModelIndex row = list->model()->index(0, 0);
        QCOMPARE(row.data(TCommentListModel::AuthorRole).toString(), Ru("Автор: ") + Stored(text));
        // However long the texts, the row is as high as two clipped texts and the header.
        QVERIFY(list->visualRect(row).height() <= 2 * TCommentDelegate::TextLimit + 100);
    }

    void theFriendsTabShowsNamesAsTheyAre_data() { AddHostileTextRows(); }

    void theFriendsTabShowsNamesAsTheyAre() {
        QFETCH(QString, text);
        TFriendList friends;
        TFriend hostile;
        hostile.Name = FromQt(text);
        hostile.Id = 7;
        hostile.NewPosts = 3;
        friends.AddCopy(hostile);
        TFriendsTab tab;
        tab.Fill(&friends);
        tab.resize(300, 200);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        Render(tab);
        auto* list = tab.findChild<QAbstractItemView*>("FriendListBox");
        QVERIFY(list);
        const QModelIndex row = list->model()->index(0, 0);
        QCOMPARE(row.data(TFriendListModel::NameRole).toString(), Stored(text));
        const QRect rect = list->visualRect(row);
        // ShownName is what the delegate draws for this row; it must be a single line.
        const QString shown = TFriendDelegate::ShownName(rect, list->font(), Stored(text));
        QVERIFY(!shown.contains('\n'));
        // The name must stop at least CountFromRight pixels short of the row's right edge.
        QVERIFY(TFriendDelegate::NameRect(rect, list->font(), Stored(text)).right() <=
                rect.right() - TFriendDelegate::CountFromRight);
    }

    // ------------------------------------------------------------ links

    void onlyWebAddressesAreOpened_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        // Only http and https with a host open, whatever the case of the scheme; every other
        // scheme, a path, an empty string, a host-less http and a leading blank are refused.
        QTest::newRow("http") << "http://journal.example/journal.php?entry=5" << true;
        QTest::newRow("https") << "https://journal.example/c/5" << true;
        QTest::newRow("upper-case scheme") << "HTTP://journal.example/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(document.cookie)" << false;
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
        QTest::newRow("smb") << "smb://attacker/share/run.desktop" << false;
        QTest::newRow("ftp") << "ftp://attacker/x" << false;
        QTest::newRow("mailto") << "mailto:someone@example.org" << false;
        QTest::newRow("bare path") << "/etc/passwd" << false;
        QTest::newRow("relative path") << "../../.ssh/id_rsa" << false;
        QTest::newRow("http without host") << "http:/etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading blank") << " file:///etc/passwd" << false;
    }

    void onlyWebAddressesAreOpened() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        // The result says whether the address was handed to the opener.
        QCOMPARE(OpenWebLink(nullptr, address), opens);
        if (opens) {
            QCOMPARE(Opened.size(), 1);
            QCOMPARE(Opened[0].scheme().toLower(), address.section(':', 0, 0).toLower());
            QVERIFY(Dialogs::Shown().empty());
        } else {
            QVERIFY(Opened.isEmpty());
            // A refused address shows exactly one box, whose text ends with the address itself.
            QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
            QCOMPARE(Dialogs::Shown()[0].Text, RefusedAddressText(address));
            QVERIFY(Dialogs::Shown()[0].Text.endsWith(address));
        }
    }

    // No browser on the desktop: the address is named in a box instead of nothing.
    void anAddressTheDesktopCannotOpenIsSaid() {
        // The opener reports failure, as when the desktop has no browser; the recording opener is
        // put back at the end because initTestCase sets it only once for the whole run.
        SetLinkOpener([](const QUrl&) { return false; });
        QVERIFY(!OpenWebLink(nullptr, "http://journal.example/tulvari/"));
        QCOMPARE(Dialogs::Shown().size(), std::size_t(1));
        QVERIFY(Dialogs::Shown()[0].Text.endsWith("http://journal.example/tulvari/"));
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Warning);
        SetLinkOpener([this](const QUrl& url) {
            Opened << url;
            return true;
        });
    }

    // A click on a comment in the window: its page opens when it is a web page; any
    // other address opens nothing and is named in a box.
    void aClickOnACommentOpensOnlyWebPages() {
        TestProfile profile;
        profile.Adjust = [](TMyParams& params) {
            // This test's own comments are then the only rows in the list.
            params.CheckMessages = false; // no news check: the comments are the test's own
        };
        QVERIFY(WriteProfile("anna", profile));
        auto window = NewTestWindow();
        QVERIFY(window->LoggedIn());
        const QStringList addresses{"http://journal.example/c/1", "file:///etc/passwd",   "javascript:alert(1)",
                                    "data:text/html,<b>x</b>",    "smb://attacker/share", "/etc/passwd",
                                    "https://journal.example/c/2"};
        for (const QString& address : addresses) {
            TComment comment;
            comment.UserName = "mallory";
            comment.CommentText = "see";
            comment.Url = FromQt(address);
            window->Session().CommentList->Add(comment);
        }
        window->FillCommentList();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* list = window->findChild<QAbstractItemView*>("CommentListBox");
        QVERIFY(list);
        // The comments sheet is made current so the list is visible and the clicks land on it.
        window->findChild<QTabWidget*>()->setCurrentWidget(window->findChild<QWidget*>("CommentsSheet"));
        QCOMPARE(list->model()->rowCount(), addresses.size());
        for (int row = 0; row < addresses.size(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // Each row is scrolled into view, and events are processed, before the click at its
            // centre.
            list->scrollTo(index);
            QCoreApplication::processEvents();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        }
        // Only rows 0 and 6 are web pages; rows 1 to 5 are refused, one box each, in row order.
        QCOMPARE(Opened.size(), 2);
        QCOMPARE(Opened[0], QUrl("http://journal.example/c/1"));
        QCOMPARE(Opened[1], QUrl("https://journal.example/c/2"));
        QStringList refused;
        for (const auto& box : Dialogs::Shown())
            refused << box.Text;
        QCOMPARE(refused.size(), 5);
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(refused[i - 1], RefusedAddressText(addresses[i]));
        QVERIFY(window->Users().LogOut());
    }
};

QTEST_MAIN(HostileTextTest)
#include "hostiletext_test.moc"
