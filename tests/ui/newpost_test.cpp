/*
 * Drives the entry editor TWinNewPost and its text helpers: conversion between [B]/[I]/[U] codes
 * and a QTextDocument, the character counter and limits, the checks Apply makes before storing,
 * how entries reach the Posts list and its file, which messages the window is sent, and how
 * closing, style buttons, shortcuts and edit actions behave. EntriesHome supplies the shared
 * Posts, Params, Messages and home folder; init empties the entries and the record of shown
 * dialogs before each test. Dialogs are answered from script, and the static MusicSource is
 * swapped in where a test needs a tune and set back to empty right after.
 */
#include "core/entries/entrylimits.h"
#include "core/entries/post.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"
#include "support/uidialogs.h"
#include "support/uientries.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/entries/entrycodes.h"
#include "ui/entries/newpost.h"
#include "ui/entries/richedit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <fstream>
#include <memory>

namespace {

struct Segment {
    const char* Text;  // "\n" starts a new line
    const char* Style; // letters of B, I, U
};

// A document made of styled pieces.
std::unique_ptr<QTextDocument> Styled(std::initializer_list<Segment> segments) {
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    for (const Segment& segment : segments) {
        const QString style = QString::fromLatin1(segment.Style);
        QTextCharFormat format;
        format.setFontWeight(style.contains('B') ? QFont::Bold : QFont::Normal);
        format.setFontItalic(style.contains('I'));
        format.setFontUnderline(style.contains('U'));
        cursor.insertText(QString::fromUtf8(segment.Text), format);
    }
    return document;
}

// "a" plain, "A" bold, with i/u marks: each character of the document as char + its styles.
QString StyleMap(const QTextDocument& document) {
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            out += "|";
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QString marks;
            if (format.fontWeight() >= QFont::Bold)
                marks += 'b';
            if (format.fontItalic())
                marks += 'i';
            if (format.fontUnderline())
                marks += 'u';
            for (const QChar c : it.fragment().text())
                out += c + (marks.isEmpty() ? QString() : "{" + marks + "}");
        }
    }
    return out;
}

// The editor's text control.
QTextEdit* TextOf(const TWinNewPost& editor) {
    return Child<QTextEdit>(editor, "Editor");
}

std::string U(const char* utf8) {
    return Cp(utf8);
}

// Ends the run when the widget is missing, so callers never get null back.
template <class T> T* Child(QWidget& window, const char* name) {
    T* child = window.findChild<T*>(name);
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// Zero or fewer times gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// The private EntriesHome base supplies Posts, Params, Messages and Home to every test.
class NewPostTest : public QObject, private EntriesHome {
    Q_OBJECT

private:
    // The constructor without an entry opens the editor for a new entry.
    std::unique_ptr<TWinNewPost> NewEditor() {
        return std::make_unique<TWinNewPost>(nullptr, *Posts, *Params, *Messages);
    }

    // Passes the list position of the stored entry with this id, so the editor changes that entry
    // in place.
    std::unique_ptr<TWinNewPost> EditorOn(std::int32_t id) {
        return std::make_unique<TWinNewPost>(nullptr, *Posts, Posts->Find(id), *Params, *Messages);
    }

    // Returns the id Posts->Add gave the entry; the title defaults to empty.
    std::int32_t AddEntry(const std::string& text, const std::string& title = "") {
        TPost entry;
        entry.Text = text;
        entry.Title = title;
        return Posts->Add(entry)->Id;
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        // Questions are answered Yes unless a test sets the next answer, and the music source
        // gives nothing so new editors never ask a real player.
        Dialogs::SetAutoAnswer(true);
        TWinNewPost::MusicSource = [] { return QString(); };
    }

    void init() {
        // Each test starts with no entries and no recorded dialogs.
        ResetEntries();
        Dialogs::ClearShown();
    }

    void editorToCodesWalksCharacterByCharacter_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("codes");
        // Each row picks a document built in the test by index. The rows show openings written
        // before closings where styles change ("[B]a[I][/B]b[/I]"), closings at the end in B, I, U
        // order, closings before "b" as [/U][/B], and line breaks inside a range written as \r\n.
        QTest::newRow("b bold") << 0 << "a[B]b[/B]";
        QTest::newRow("a bold, b italic: opening first") << 1 << "[B]a[I][/B]b[/I]";
        QTest::newRow("two bold lines keep CR LF inside") << 2 << "[B]one\r\ntwo[/B]";
        QTest::newRow("all three close in B I U order") << 3 << "x[B][I][U]y[/B][/I][/U]";
        QTest::newRow("underline closes before bold") << 4 << "[B][U]a[/U][/B]b";
        QTest::newRow("empty line inside italic") << 5 << "[I]a\r\n\r\nb[/I]";
        QTest::newRow("plain") << 6 << "plain\r\ntext";
    }

    void editorToCodesWalksCharacterByCharacter() {
        QFETCH(int, which);
        QFETCH(QString, codes);
        // Built fresh for each row; their order must match "which" in the rows of the data
        // function.
        std::unique_ptr<QTextDocument> documents[] = {
            Styled({{"a", ""}, {"b", "B"}}),   Styled({{"a", "B"}, {"b", "I"}}), Styled({{"one\ntwo", "B"}}),
            Styled({{"x", ""}, {"y", "BIU"}}), Styled({{"a", "BU"}, {"b", ""}}), Styled({{"a\n\nb", "I"}}),
            Styled({{"plain\ntext", ""}}),
        };
        QCOMPARE(EditorToCodes(*documents[which]), codes);
    }

    void codesRoundTripKeepsTheStyledCharacters_data() {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("styles");
        // Code reading is lenient: names in any case, an opening or closing without its partner
        // dropped, a repeated opening moving the range's start, an empty range dropped, anything
        // that is not a code kept as text. On the way back codes are upper case, touching ranges
        // merge and a bare \n becomes \r\n.
        QTest::newRow("lower case codes") << "[b]x[/B]"
                                          << "[B]x[/B]"
                                          << "x{b}";
        QTest::newRow("opening without closing is dropped") << "a[B]b"
                                                            << "ab"
                                                            << "ab";
        QTest::newRow("closing without opening is dropped") << "a[/I]b"
                                                            << "ab"
                                                            << "ab";
        QTest::newRow("second opening moves the start") << "[B]a[B]b[/B]"
                                                        << "a[B]b[/B]"
                                                        << "ab{b}";
        QTest::newRow("nested") << "[B]a[I]b[/I]c[/B]"
                                << "[B]a[I]b[/I]c[/B]"
                                << "a{b}b{bi}c{b}";
        QTest::newRow("overlapping") << "[B]a[I]b[/B]c[/I]"
                                     << "[B]a[I]b[/B]c[/I]"
                                     << "a{b}b{bi}c{i}";
        QTest::newRow("across a line break") << "[U]one\r\ntwo[/U]"
                                             << "[U]one\r\ntwo[/U]"
                                             << "o{u}n{u}e{u}|t{u}w{u}o{u}";
        QTest::newRow("bare LF is a line break") << "a\nb"
                                                 << "a\r\nb"
                                                 << "a|b";
        QTest::newRow("adjacent ranges merge") << "[B]a[/B][B]b[/B]"
                                               << "[B]ab[/B]"
                                               << "a{b}b{b}";
        QTest::newRow("all three, mixed case") << "[u][i][B]z[/b][/I][/u]"
                                               << "[B][I][U]z[/B][/I][/U]"
                                               << "z{biu}";
        QTest::newRow("not a code") << "[X]a[b"
                                    << "[X]a[b"
                                    << "[X]a[b";
        QTest::newRow("empty range") << "a[B][/B]b"
                                     << "ab"
                                     << "ab";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // "[B]x[/B]y" repeated 150 times, with styles "x{b}y" to match, shows the number of ranges
        // is not capped.
        QString many;
        QString styles;
        for (int i = 0; i < 150; ++i) {
            many += "[B]x[/B]y";
            styles += "x{b}y";
        }
        QTest::newRow("150 bold ranges") << many << many << styles;
    }

    void codesRoundTripKeepsTheStyledCharacters() {
        QFETCH(QString, codes);
        QFETCH(QString, back);
        QFETCH(QString, styles);
        QTextDocument document;
        CodesToEditor(document, codes);
        QCOMPARE(StyleMap(document), styles);
        QCOMPARE(EditorToCodes(document), back);
        // A second trip changes nothing more.
        QTextDocument again;
        CodesToEditor(again, back);
        QCOMPARE(EditorToCodes(again), back);
    }

    void codesReplaceEarlierContent() {
        QTextDocument document;
        CodesToEditor(document, "[B]old[/B]");
        // Loading codes replaces what the document held rather than adding to it.
        CodesToEditor(document, "new");
        QCOMPARE(EditorToCodes(document), QString("new"));
    }

    void counterCountsLineBreaksTwice() {
        const std::int32_t id = AddEntry("[B]ab[/B]");
        auto editor = EditorOn(id);
        // The counter skips codes: "[B]ab[/B]" counts 2.
        QCOMPARE(Child<QLabel>(*editor, "TextSize")->text(), Ru("2 символов из 10000"));
        QCOMPARE(TextOf(*editor)->toPlainText(), QString("ab"));
        // Loading puts the caret at the start.
        QCOMPARE(TextOf(*editor)->textCursor().position(), 0);
        editor->CodesToEditor("a\r\nb");
        // "a\r\nb" counts 4, since a line break counts two.
        QCOMPARE(Child<QLabel>(*editor, "TextSize")->text(), Ru("4 символов из 10000"));
        // A new entry's counter stays blank until the text changes.
        auto fresh = NewEditor();
        // A new editor's counter stays blank until the text changes.
        QCOMPARE(Child<QLabel>(*fresh, "TextSize")->text(), QString());
        QTest::keyClicks(Child<QTextEdit>(*fresh, "Editor"), "xyz");
        QCOMPARE(Child<QLabel>(*fresh, "TextSize")->text(), Ru("3 символов из 10000"));
    }

    void formHasItsControlsAndLimits() {
        auto editor = NewEditor();
        QCOMPARE(editor->windowTitle(), Ru("Редактирование записи"));
        QCOMPARE(editor->minimumSize(), QSize(460, 250));
        QCOMPARE(Child<QLineEdit>(*editor, "Title")->maxLength(), 200);
        QCOMPARE(Child<TRichEdit>(*editor, "Editor")->MaxLength, 10000);
        // A new entry hides Delete, Apply is the default button, and the attachment name stays
        // disabled until AttachFile is checked.
        QVERIFY(Child<QPushButton>(*editor, "Delete")->isHidden());
        QVERIFY(!Child<QCheckBox>(*editor, "SendImmediately")->isChecked());
        QVERIFY(Child<QPushButton>(*editor, "Apply")->isDefault());
        QVERIFY(!Child<QLineEdit>(*editor, "AttachName")->isEnabled());
        // Every named control and action must exist under these object names, since the tests look
        // them up by name.
        for (const char* name :
             {"Title",    "BtnBold",      "BtnItalic",    "BtnUnderline", "Editor",     "AttachFile",      "AttachName",
              "Browse",   "CurrentMusic", "DetectMusic",  "Private",      "NoComments", "SendImmediately", "NotSend",
              "TextSize", "Delete",       "Button2",      "Apply",        "EditMenu",   "CutAct",          "CopyAct",
              "PasteAct", "DeleteAct",    "SelectAllAct", "UndoAct",      "RedoAct"})
            QVERIFY2(editor->findChild<QObject*>(name), name);
        QCOMPARE(Child<QPushButton>(*editor, "Button2")->text(), Ru("Отмена"));
        QCOMPARE(Child<QPushButton>(*editor, "Apply")->text(), Ru("Готово"));
        QCOMPARE(Child<QCheckBox>(*editor, "SendImmediately")->text(), Ru("Отправить немедленно"));
    }

    void emptyTextIsRefused() {
        auto editor = NewEditor();
        Child<QLineEdit>(*editor, "Title")->setText("title only");
        editor->ApplyClick();
        // A title alone is not enough: one message, nothing stored, the dialog not accepted, no
        // message sent and no store file written.
        QCOMPARE(ShownTexts(), QStringList{Ru("Вы забыли ввести текст записи")});
        QCOMPARE(Posts->Count(), 0);
        QCOMPARE(editor->result(), 0);
        QVERIFY(Messages->Posts.empty());
        QVERIFY(!QFile::exists(StoreFile()));
    }

    void oversizedOrMissingAttachmentIsRefused_data() {
        QTest::addColumn<int>("size");
        // 300001 bytes is just over the limit, while 300000 passes in
        // applyStoresANewEntryAndTellsTheWindow; -1 means no file is made at all.
        QTest::newRow("300001 bytes") << 300001;
        QTest::newRow("missing") << -1;
    }

    void oversizedOrMissingAttachmentIsRefused() {
        QFETCH(int, size);
        const QString path = QDir(Home.path()).filePath("picture.jpg");
        // The rows share one path, so a file left by an earlier row is removed first.
        QFile::remove(path);
        if (size >= 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
        }
        auto editor = NewEditor();
        QTest::keyClicks(TextOf(*editor), "text");
        Child<QCheckBox>(*editor, "AttachFile")->setChecked(true);
        Child<QLineEdit>(*editor, "AttachName")->setText(path);
        editor->ApplyClick();
        QCOMPARE(ShownTexts(),
                 QStringList{
                     Ru("Вложенный файл не найден по указанному пути или его размер превышает ограничение в 300 кб")});
        QCOMPARE(Posts->Count(), 0);
        QCOMPARE(editor->result(), 0);
        // Everything typed stays.
        QCOMPARE(Child<QLineEdit>(*editor, "AttachName")->text(), path);
        QCOMPARE(TextOf(*editor)->toPlainText(), QString("text"));
    }

    void charactersWindows1251CannotHoldAreNamedBeforeStoring() {
        // No first, then Yes, each on a fresh editor with the dialog record cleared.
        for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
            Dialogs::ClearShown();
            auto editor = NewEditor();
            TextOf(*editor)->setPlainText(QString::fromUtf8("smile 😀 café 😀"));
            Dialogs::SetNextAnswer(answer);
            editor->ApplyClick();
            // Each character windows-1251 lacks is named once, in order of first appearance, with
            // its code point, although 😀 occurs twice.
            QCOMPARE(ShownTexts(), QStringList{QString::fromUtf8("Символы 😀 é (U+1F600, U+00E9) не помещаются в "
                                                                 "кодировку windows-1251 и будут сохранены как «?». "
                                                                 "Сохранить так?")});
            if (answer == QMessageBox::No) {
                // Back to the editor with everything typed.
                QCOMPARE(Posts->Count(), 0);
                QCOMPARE(editor->result(), 0);
                QCOMPARE(TextOf(*editor)->toPlainText(), QString::fromUtf8("smile 😀 café 😀"));
            } else {
                QCOMPARE(Posts->Count(), 1);
                // With Yes each such character becomes one "?", the two-unit emoji included.
                QCOMPARE(Posts->begin()->Text, std::string("smile ? caf? ?"));
            }
        }
    }

    void attachmentNameThatCouldForgeHeadersIsRefusedNamingTheFile() {
        // The file name holds double quotes; the refusal quotes the name back and stores nothing.
        const QString path = QDir(Home.path()).filePath(QStringLiteral("c\"; name=\"touser.gif"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("GIF89a");
        }
        auto editor = NewEditor();
        QTest::keyClicks(TextOf(*editor), "text");
        Child<QCheckBox>(*editor, "AttachFile")->setChecked(true);
        Child<QLineEdit>(*editor, "AttachName")->setText(path);
        editor->ApplyClick();
        QCOMPARE(ShownTexts(), QStringList{Ru("Имя файла 'c\"; name=\"touser.gif' содержит кавычку или перевод "
                                              "строки, и такой файл нельзя вложить. Переименуйте файл")});
        QCOMPARE(Posts->Count(), 0);
        QCOMPARE(editor->result(), 0);
        QCOMPARE(Child<QLineEdit>(*editor, "AttachName")->text(), path);
    }

    void applyStoresANewEntryAndTellsTheWindow() {
        const QString picture = QDir(Home.path()).filePath("ok.gif");
        {
            QFile file(picture);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Exactly 300000 bytes is still allowed.
            file.write(QByteArray(300000, 'g'));
        }
        // Set before construction, since a new editor fills CurrentMusic when it is made; it is
        // cleared again right after.
        TWinNewPost::MusicSource = [] { return Ru("Ария - Штиль"); };
        auto editor = NewEditor();
        TWinNewPost::MusicSource = [] { return QString(); };
        QCOMPARE(Child<QLineEdit>(*editor, "CurrentMusic")->text(), Ru("Ария - Штиль"));
        Child<QLineEdit>(*editor, "Title")->setText(Ru("Заголовок"));
        CodesToEditor(*TextOf(*editor)->document(), Ru("Привет, [B]мир[/B]!"));
        Child<QCheckBox>(*editor, "Private")->setChecked(true);
        Child<QCheckBox>(*editor, "NoComments")->setChecked(true);
        Child<QCheckBox>(*editor, "AttachFile")->setChecked(true);
        QVERIFY(Child<QLineEdit>(*editor, "AttachName")->isEnabled());
        Child<QLineEdit>(*editor, "AttachName")->setText(picture);
        // Taken before Apply so the stored time can be bounded from below.
        const TDateTime before = Now();
        editor->ApplyClick();
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QVERIFY(Dialogs::Shown().empty());

        // A second list read from the same file shows what Apply wrote.
        TPostList reread("anna", StoreFile().toStdString());
        reread.Load();
        QCOMPARE(reread.Count(), 1);
        const TPost& entry = *reread.begin();
        // The first entry in an empty store gets Id 1.
        QCOMPARE(entry.Id, 1);
        QCOMPARE(entry.Title, U("Заголовок"));
        // Title and text are stored as windows-1251 bytes, the codes kept as written.
        QCOMPARE(entry.Text, U("Привет, [B]мир[/B]!"));
        QVERIFY(entry.Private && entry.NoComments && entry.AttachFile && !entry.NotSend);
        QCOMPARE(entry.AttachName, picture.toStdString());
        QCOMPARE(entry.CurrentMusic, U("Ария - Штиль"));
        // Allows a margin of 1.0/86400 below the start, one second when the time counts in days.
        QVERIFY(entry.Time >= before - 1.0 / 86400 && entry.Time <= Now());
        QCOMPARE(Messages->Posts.size(), std::size_t(1));
        QCOMPARE(Messages->Posts[0].Message, unsigned(MSG_POSTS_CHANGED));
        // One MSG_POSTS_CHANGED with WParam 0 is the only message.
        QCOMPARE(Messages->Posts[0].WParam, std::intptr_t(0));
    }

    void sendImmediatelyPostsTheEntry_data() {
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("sent");
        // Either the check box or Params->SendImmediately is enough to send.
        QTest::newRow("neither") << false << false << false;
        QTest::newRow("check box") << true << false << true;
        QTest::newRow("user setting") << false << true << true;
    }

    void sendImmediatelyPostsTheEntry() {
        QFETCH(bool, checkBox);
        QFETCH(bool, setting);
        QFETCH(bool, sent);
        // "first" takes Id 1, so the entry typed here is the second.
        AddEntry("first");
        Params->SendImmediately = setting;
        auto editor = NewEditor();
        QTest::keyClicks(TextOf(*editor), "second");
        Child<QCheckBox>(*editor, "SendImmediately")->setChecked(checkBox);
        editor->ApplyClick();
        QCOMPARE(Messages->Posts.size(), std::size_t(sent ? 2 : 1));
        QCOMPARE(Messages->Posts[0].Message, unsigned(MSG_POSTS_CHANGED));
        if (sent) {
            QCOMPARE(Messages->Posts[1].Message, unsigned(MSG_SEND_POSTS));
            // The send message follows the change message, with WParam 2 in this setup.
            QCOMPARE(Messages->Posts[1].WParam, std::intptr_t(2));
        }
    }

    void attachNameIsKeptWhenUnchecked() {
        auto editor = NewEditor();
        QTest::keyClicks(TextOf(*editor), "text");
        // AttachFile stays unchecked, so the path is not checked and is stored as given.
        Child<QLineEdit>(*editor, "AttachName")->setText("/no/such/file.jpg");
        editor->ApplyClick();
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(Posts->Count(), 1);
        QVERIFY(!Posts->begin()->AttachFile);
        QCOMPARE(Posts->begin()->AttachName, std::string("/no/such/file.jpg"));
    }

    void storedEntryIsLoadedAndChangedInPlace() {
        TPost stored;
        stored.Title = U("Старый");
        stored.Text = U("[I]курсив[/I]");
        stored.NotSend = true;
        stored.AttachFile = true;
        stored.AttachName = "/tmp/pic.jpg";
        stored.CurrentMusic = U("песня");
        stored.Time = EncodeDateTime(2004, 3, 5, 9, 7, 0, 0);
        AddEntry("before");
        const std::int32_t id = Posts->Add(stored)->Id;
        AddEntry("after");
        // A non-empty source here would show up if the editor asked for music; a stored entry
        // keeps its own.
        TWinNewPost::MusicSource = [] { return QString("must not be asked"); };
        auto editor = EditorOn(id);
        TWinNewPost::MusicSource = [] { return QString(); };
        // Editing a stored entry shows Delete and loads every field, with AttachName enabled
        // because AttachFile was set.
        QVERIFY(editor->EditMode);
        QVERIFY(!Child<QPushButton>(*editor, "Delete")->isHidden());
        QCOMPARE(Child<QLineEdit>(*editor, "Title")->text(), Ru("Старый"));
        QCOMPARE(editor->EditorToCodes(), U("[I]курсив[/I]"));
        QVERIFY(Child<QCheckBox>(*editor, "NotSend")->isChecked() &&
                Child<QCheckBox>(*editor, "AttachFile")->isChecked() &&
                !Child<QCheckBox>(*editor, "Private")->isChecked());
        QVERIFY(Child<QLineEdit>(*editor, "AttachName")->isEnabled());
        QCOMPARE(Child<QLineEdit>(*editor, "AttachName")->text(), QString("/tmp/pic.jpg"));
        QCOMPARE(Child<QLineEdit>(*editor, "CurrentMusic")->text(), Ru("песня"));

        Child<QLineEdit>(*editor, "Title")->setText(Ru("Новый"));
        Child<QCheckBox>(*editor, "AttachFile")->setChecked(false);
        editor->ApplyClick();
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        // No new entry appears: the changed one keeps its Id, its time and its place between
        // "before" and "after", and its path stays though AttachFile is unchecked.
        QCOMPARE(Posts->Count(), 3);
        const TPost& changed = *Posts->Find(id);
        QCOMPARE(changed.Title, U("Новый"));
        QCOMPARE(changed.Time, stored.Time);
        QVERIFY(!changed.AttachFile);
        QCOMPARE(changed.AttachName, std::string("/tmp/pic.jpg"));
        QCOMPARE(std::next(Posts->begin())->Id, id); // still in its place
    }

    // "Готово" on a stored entry the user did not touch writes it back byte for
    // byte, whatever another program stored in it.
    void untouchedEditKeepsTheEntryByteForByte_data() {
        // Each row stores something the editor would not produce itself: titles over 200
        // characters, a path in windows-1251 or in UTF-8, codes in other spellings with bare CR
        // and LF, text over 10000, and high bytes in every field.
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("attachName");
        QTest::addColumn<QByteArray>("music");
        const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        QTest::newRow("title of 201") << bytes(Repeat(U("ж"), 201)) << bytes("text") << bytes("") << bytes("");
        QTest::newRow("title of 1000") << bytes(Repeat("t", 1000)) << bytes("text") << bytes("") << bytes("");
        QTest::newRow("windows-1251 path") << bytes("t") << bytes("x") << bytes(U("/tmp/картинка.gif")) << bytes("");
        QTest::newRow("UTF-8 path") << bytes("t") << bytes("x") << bytes("/tmp/картинка.gif") << bytes("");
        QTest::newRow("codes written otherwise")
            << bytes("") << bytes("[b]a[/b] [I]b[/I][B]c[i]d\ne\rf[/u]") << bytes("") << bytes("");
        QTest::newRow("over the text limit") << bytes("t") << bytes(std::string(10005, 'x')) << bytes("") << bytes("");
        QTest::newRow("every windows-1251 byte")
            << bytes("\x98\xA0\x80\xFF") << bytes("\x98\xA0 text") << bytes("/tmp/\xFF\x98") << bytes("\x98\xA0\x80");
    }

    void untouchedEditKeepsTheEntryByteForByte() {
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, attachName);
        QFETCH(QByteArray, music);
        TPost stored;
        stored.Title = title.toStdString();
        stored.Text = text.toStdString();
        stored.AttachName = attachName.toStdString();
        stored.CurrentMusic = music.toStdString();
        const std::int32_t id = Posts->Add(stored)->Id;

        auto editor = EditorOn(id);
        // Apply without touching anything.
        Child<QPushButton>(*editor, "Apply")->click();
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        TPostList reread("anna", StoreFile().toStdString());
        reread.Load();
        QCOMPARE(reread.Count(), 1);
        // Both the list in memory and the one reread from the file must hold the exact bytes.
        for (const TPost* entry : {&*Posts->Find(id), &*reread.begin()}) {
            QCOMPARE(QByteArray::fromStdString(entry->Title), title);
            QCOMPARE(QByteArray::fromStdString(entry->Text), text);
            QCOMPARE(QByteArray::fromStdString(entry->AttachName), attachName);
            QCOMPARE(QByteArray::fromStdString(entry->CurrentMusic), music);
        }
    }

    // The whole long title shows; the user may shorten it but not lengthen it.
    void longStoredTitleShowsWholeAndOnlyShrinks() {
        const std::int32_t id = AddEntry("text", Repeat(U("ж"), 250));
        auto editor = EditorOn(id);
        editor->show();
        auto* title = Child<QLineEdit>(*editor, "Title");
        // All 250 stored letters show, beyond the usual 200.
        QCOMPARE(title->text(), QString(250, QChar(0x0436)));
        title->setFocus();
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, "x");
        // Typing at full length adds nothing.
        QCOMPARE(title->text().size(), 250);
        QTest::keyClick(title, Qt::Key_Backspace);
        QTest::keyClicks(title, "y");
        // After one is deleted the limit follows down to 249, so the typed "y" is refused.
        QCOMPARE(title->text(), QString(249, QChar(0x0436)));
        Child<QPushButton>(*editor, "Apply")->click();
        QCOMPARE(Posts->Find(id)->Title, Repeat(U("ж"), 249));
        // A new entry's title stops at 200.
        auto fresh = NewEditor();
        QCOMPARE(Child<QLineEdit>(*fresh, "Title")->maxLength(), 200);
    }

    // A picture whose name another program stored in windows-1251: its name shows
    // as its letters, and the file is found and kept until the user changes it.
    void windows1251PathShowsDecodedAndFindsItsFile() {
        const std::string folder = Home.path().toStdString();
        // The file's name is written to disk in windows-1251 bytes, as another program would store
        // it.
        const std::string bytes = folder + "/" + U("картинка.gif");
        std::ofstream(bytes, std::ios::binary) << "GIF89a";
        TPost stored;
        stored.Text = "x";
        stored.AttachFile = true;
        stored.AttachName = bytes;
        const std::int32_t id = Posts->Add(stored)->Id;

        auto editor = EditorOn(id);
        auto* attachName = Child<QLineEdit>(*editor, "AttachName");
        // The field shows the name decoded to its letters.
        QCOMPARE(attachName->text(), QDir(Home.path()).filePath(Ru("картинка.gif")));
        Child<QPushButton>(*editor, "Apply")->click();
        QVERIFY(Dialogs::Shown().empty());
        // Untouched, the stored bytes are kept exactly.
        QCOMPARE(Posts->Find(id)->AttachName, bytes);

        // A path the user gives is stored as the file system's bytes.
        const QString chosen = QDir(Home.path()).filePath(Ru("снимок.gif"));
        QFile(chosen).open(QIODevice::WriteOnly);
        auto again = EditorOn(id);
        Child<QLineEdit>(*again, "AttachName")->setText(chosen);
        Child<QPushButton>(*again, "Apply")->click();
        QVERIFY(Dialogs::Shown().empty());
        // A path the user types is stored as the QString's UTF-8 bytes.
        QCOMPARE(Posts->Find(id)->AttachName, chosen.toStdString());
    }

    // quorvel-cli holds texts to the editor's limit by counting them as the editor does.
    void coreCountAgreesWithTheCounter_data() {
        QTest::addColumn<QString>("codes");
        QTest::newRow("plain") << Ru("Привет");
        QTest::newRow("codes") << QString("[B]a[I]b[/B]c[/I] [u]d[/U]");
        QTest::newRow("unpaired codes") << QString("a[B]b[/I]c[X]");
        QTest::newRow("CR LF") << QString("a\r\nb\r\n");
        QTest::newRow("lone LF and CR") << QString("a\nb\rc\n\r");
        QTest::newRow("code inside a line break") << QString("a\r[B]\nb[/B]");
    }

    void coreCountAgreesWithTheCounter() {
        QFETCH(QString, codes);
        QTextDocument document;
        CodesToEditor(document, codes);
        // The core's count of the code text must equal the editor's count of the document built
        // from it, lone CR and LF and unpaired codes included.
        QCOMPARE(EditorTextLength(FromQt(codes)), EditorLength(document));
    }

    void deleteAsksNothing() {
        AddEntry("keep");
        const std::int32_t id = AddEntry("drop");
        auto editor = EditorOn(id);
        // Delete asks nothing, removes only this entry, saves the file and sends
        // MSG_POSTS_CHANGED.
        Child<QPushButton>(*editor, "Delete")->click();
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(Posts->Count(), 1);
        QVERIFY(Posts->Find(id) == Posts->end());
        TPostList reread("anna", StoreFile().toStdString());
        reread.Load();
        QCOMPARE(reread.Count(), 1);
        QCOMPARE(Messages->Posts.size(), std::size_t(1));
        QCOMPARE(Messages->Posts[0].Message, unsigned(MSG_POSTS_CHANGED));
        // A new entry's window has no delete.
        auto fresh = NewEditor();
        // On a new entry it removes nothing.
        fresh->DeleteClick();
        QCOMPARE(Posts->Count(), 1);
    }

    void failedSaveKeepsTheWindowAndAddsOnce() {
        // The store's file lies under a regular file: it cannot be written.
        const QString blocker = QDir(Home.path()).filePath("blocker");
        QFile(blocker).open(QIODevice::WriteOnly);
        // The store's path runs through a regular file, so saving fails.
        Posts->FileName = (blocker + "/user.bin").toStdString();
        auto editor = NewEditor();
        QTest::keyClicks(TextOf(*editor), "draft");
        editor->ApplyClick();
        QCOMPARE(ShownTexts(), QStringList{Ru("Ошибка записи файла")});
        QCOMPARE(editor->result(), 0);
        // The entry is already in the list though unsaved, the editor stays open and no message is
        // sent.
        QCOMPARE(Posts->Count(), 1);
        QVERIFY(Messages->Posts.empty());
        // Once the file can be written, the same entry is saved, not a second one.
        Posts->FileName = StoreFile().toStdString();
        // The second Apply saves that same entry, so the count stays 1.
        editor->ApplyClick();
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(Posts->Count(), 1);
    }

    void escapeCancelsAndCtrlEnterApplies() {
        {
            auto editor = NewEditor();
            editor->show();
            QTest::keyClicks(TextOf(*editor), "abc");
            Dialogs::SetNextAnswer(QMessageBox::No);
            // With changes, Escape asks ModifiedText; No closes rejected and stores nothing.
            QTest::keyClick(TextOf(*editor), Qt::Key_Escape);
            QCOMPARE(ShownTexts(), QStringList{Ru(TWinNewPost::ModifiedText)});
            QCOMPARE(editor->result(), int(QDialog::Rejected));
            QCOMPARE(Posts->Count(), 0);
        }
        auto editor = NewEditor();
        editor->show();
        QTest::keyClicks(TextOf(*editor), "abc");
        // Ctrl+Return applies without putting a line break into the text.
        QTest::keyClick(TextOf(*editor), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(Posts->Count(), 1);
        QCOMPARE(Posts->begin()->Text, std::string("abc")); // no line break typed
    }

    // Leaving an editor with changes asks as the letter editor does, whichever
    // way it is left: Да stores as "Готово", Нет drops, Отмена stays.
    void closingWithChangesAsks_data() {
        QTest::addColumn<QString>("how"); // Esc, the "Отмена" button, the title bar's close
        QTest::addColumn<bool>("stored"); // a stored entry is edited
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("kept"); // the text in user.bin afterwards; empty: no entry
        // Text is typed at the end, so for a stored entry Да stores "oldtyped".
        QTest::newRow("Esc, Да, new") << "esc" << false << int(QMessageBox::Yes) << "typed";
        QTest::newRow("Отмена, Нет, new") << "Button2" << false << int(QMessageBox::No) << "";
        QTest::newRow("close box, Отмена, new") << "close" << false << int(QMessageBox::Cancel) << "";
        QTest::newRow("Esc, Нет, stored") << "esc" << true << int(QMessageBox::No) << "old";
        QTest::newRow("close box, Да, stored") << "close" << true << int(QMessageBox::Yes) << "oldtyped";
    }
    void closingWithChangesAsks() {
        QFETCH(QString, how);
        QFETCH(bool, stored);
        QFETCH(int, answer);
        QFETCH(QString, kept);
        if (stored) {
            AddEntry("old", "title");
            // Saved first so the file holds "old" even when the answer stores nothing.
            Posts->Save();
        }
        auto editor = stored ? EditorOn(Posts->begin()->Id) : NewEditor();
        editor->show();
        TextOf(*editor)->moveCursor(QTextCursor::End);
        QTest::keyClicks(TextOf(*editor), "typed");
        Dialogs::SetNextAnswer(answer);
        if (how == "esc")
            QTest::keyClick(TextOf(*editor), Qt::Key_Escape);
        else if (how == "close")
            editor->close();
        else
            Child<QPushButton>(*editor, how.toLatin1().constData())->click();
        QCOMPARE(ShownTexts(), QStringList{Ru(TWinNewPost::ModifiedText)});
        // Only Отмена leaves the editor open; Да gives Accepted, while Нет and Отмена leave the
        // result 0.
        QCOMPARE(editor->isVisible(), answer == QMessageBox::Cancel);
        QCOMPARE(editor->result(), answer == QMessageBox::Yes ? int(QDialog::Accepted) : 0);
        TPostList reread("anna", StoreFile().toStdString());
        reread.Load();
        QCOMPARE(reread.Count(), kept.isEmpty() ? 0 : 1);
        if (!kept.isEmpty())
            QCOMPARE(QString::fromStdString(reread.begin()->Text), kept);
        if (answer == QMessageBox::Cancel) {
            // Still there to go on with: a second Esc asks again.
            Dialogs::SetNextAnswer(QMessageBox::No);
            QTest::keyClick(TextOf(*editor), Qt::Key_Escape);
            // The second Escape showed a second question, and its Нет closed the editor.
            QCOMPARE(ShownTexts().size(), 2);
            QVERIFY(!editor->isVisible());
        }
    }

    // Nothing changed: Esc, "Отмена" and the close box close at once.
    void unchangedEditorClosesWithoutAsking() {
        AddEntry("old", "title");
        // Every way of leaving, for both new and stored entries, closes rejected without any
        // dialog.
        for (const bool stored : {false, true})
            for (const QString& how : {QStringLiteral("esc"), QStringLiteral("Button2"), QStringLiteral("close")}) {
                auto editor = stored ? EditorOn(Posts->begin()->Id) : NewEditor();
                editor->show();
                if (how == "esc")
                    QTest::keyClick(TextOf(*editor), Qt::Key_Escape);
                else if (how == "close")
                    editor->close();
                else
                    Child<QPushButton>(*editor, "Button2")->click();
                QVERIFY2(!editor->isVisible(), qPrintable(how));
                QCOMPARE(editor->result(), int(QDialog::Rejected));
            }
        QVERIFY(Dialogs::Shown().empty());
        QCOMPARE(Posts->Count(), 1);
    }

    void styleButtonsFollowAndSetTheSelection() {
        auto editor = NewEditor();
        editor->show();
        editor->CodesToEditor("a[B]b[/B][U]c[/U]");
        QTextCursor cursor = TextOf(*editor)->textCursor();
        // The buttons show the format of the character before the caret: at 2 that is the bold
        // "b", at 3 the underlined "c".
        cursor.setPosition(2); // just after b
        TextOf(*editor)->setTextCursor(cursor);
        QVERIFY(Child<QToolButton>(*editor, "BtnBold")->isChecked());
        QVERIFY(!Child<QToolButton>(*editor, "BtnItalic")->isChecked());
        QVERIFY(!Child<QToolButton>(*editor, "BtnUnderline")->isChecked());
        cursor.setPosition(3);
        TextOf(*editor)->setTextCursor(cursor);
        QVERIFY(!Child<QToolButton>(*editor, "BtnBold")->isChecked());
        QVERIFY(Child<QToolButton>(*editor, "BtnUnderline")->isChecked());

        // Italic over a..c keeps the bold and the underline.
        cursor.setPosition(0);
        cursor.setPosition(3, QTextCursor::KeepAnchor);
        TextOf(*editor)->setTextCursor(cursor);
        // A button over a selection changes only its own style; bold and underline stay, as the
        // expected codes show, and a second click takes the italic off again.
        QTest::mouseClick(Child<QToolButton>(*editor, "BtnItalic"), Qt::LeftButton);
        QCOMPARE(editor->EditorToCodes(), std::string("[I]a[B]b[U][/B]c[/I][/U]"));
        QTest::mouseClick(Child<QToolButton>(*editor, "BtnItalic"), Qt::LeftButton);
        QCOMPARE(editor->EditorToCodes(), std::string("a[B]b[U][/B]c[/U]"));

        // At the caret the button sets what is typed next.
        cursor.movePosition(QTextCursor::End);
        TextOf(*editor)->setTextCursor(cursor);
        // With no selection the buttons only set the format for what is typed next, so "d" comes
        // out bold and underlined.
        QTest::mouseClick(Child<QToolButton>(*editor, "BtnUnderline"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(*editor, "BtnBold"), Qt::LeftButton);
        QTest::keyClicks(TextOf(*editor), "d");
        QCOMPARE(editor->EditorToCodes(), std::string("a[B]b[U][/B]c[B][/U]d[/B]"));
    }

    void ctrlBIUToggleTheStylesAsTheButtonsDo() {
        auto editor = NewEditor();
        editor->show();
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        QTextEdit* text = TextOf(*editor);
        text->setFocus();
        QTest::keyClicks(text, "a");
        QTest::keyClick(text, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(Child<QToolButton>(*editor, "BtnBold")->isChecked());
        QTest::keyClick(text, Qt::Key_I, Qt::ControlModifier);
        QTest::keyClicks(text, "b");
        QTest::keyClick(text, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_U, Qt::ControlModifier);
        QTest::keyClicks(text, "c");
        // Each shortcut toggles its style for the next characters: "b" bold and italic, "c" italic
        // and underlined.
        QCOMPARE(QString::fromStdString(editor->EditorToCodes()), QString("a[B][I]b[U][/B]c[/I][/U]"));

        // Over a selection the key acts as the button does: the button is down
        // (the selection ends underlined), so the key takes the underline off all
        // of it, and a second press puts it on all of it.
        text->selectAll();
        QVERIFY(Child<QToolButton>(*editor, "BtnUnderline")->isChecked());
        QTest::keyClick(text, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(QString::fromStdString(editor->EditorToCodes()), QString("a[B][I]b[/B]c[/I]"));
        QVERIFY(!Child<QToolButton>(*editor, "BtnUnderline")->isChecked());
        QTest::keyClick(text, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(QString::fromStdString(editor->EditorToCodes()), QString("[U]a[B][I]b[/B]c[/I][/U]"));
    }

    void editActionsFollowTheirRules() {
        auto editor = NewEditor();
        // The clipboard is emptied so Paste starts disabled.
        QApplication::clipboard()->clear();
        // The test calls EditorActionsUpdate itself after each change to refresh the actions'
        // states.
        editor->EditorActionsUpdate();
        for (QAction* action : {Child<QAction>(*editor, "CutAct"), Child<QAction>(*editor, "CopyAct"),
                                Child<QAction>(*editor, "DeleteAct"), Child<QAction>(*editor, "PasteAct"),
                                Child<QAction>(*editor, "SelectAllAct")})
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        QTest::keyClicks(TextOf(*editor), "hello");
        editor->EditorActionsUpdate();
        QVERIFY(Child<QAction>(*editor, "SelectAllAct")->isEnabled());
        // Copy needs a selection, while Select all needs only some text.
        QVERIFY(!Child<QAction>(*editor, "CopyAct")->isEnabled());
        Child<QAction>(*editor, "SelectAllAct")->trigger();
        editor->EditorActionsUpdate();
        QVERIFY(Child<QAction>(*editor, "CutAct")->isEnabled() && Child<QAction>(*editor, "CopyAct")->isEnabled() &&
                Child<QAction>(*editor, "DeleteAct")->isEnabled());
        Child<QAction>(*editor, "CopyAct")->trigger();
        editor->EditorActionsUpdate();
        QVERIFY(Child<QAction>(*editor, "PasteAct")->isEnabled());
        Child<QAction>(*editor, "DeleteAct")->trigger();
        QCOMPARE(TextOf(*editor)->toPlainText(), QString());
        Child<QAction>(*editor, "PasteAct")->trigger();
        Child<QAction>(*editor, "PasteAct")->trigger();
        QCOMPARE(TextOf(*editor)->toPlainText(), QString("hellohello"));
        // Nine menu items: seven actions plus separators at positions 2 and 7.
        QCOMPARE(Child<QMenu>(*editor, "EditMenu")->actions().size(), 9);
        QVERIFY(Child<QMenu>(*editor, "EditMenu")->actions().at(2)->isSeparator());
        QVERIFY(Child<QMenu>(*editor, "EditMenu")->actions().at(7)->isSeparator());

        // Undo and Redo, as in every other editor.
        editor->EditorActionsUpdate();
        QVERIFY(Child<QAction>(*editor, "UndoAct")->isEnabled());
        QVERIFY(!Child<QAction>(*editor, "RedoAct")->isEnabled());
        Child<QAction>(*editor, "UndoAct")->trigger();
        QCOMPARE(TextOf(*editor)->toPlainText(), QString("hello"));
        editor->EditorActionsUpdate();
        QVERIFY(Child<QAction>(*editor, "RedoAct")->isEnabled());
        Child<QAction>(*editor, "RedoAct")->trigger();
        QCOMPARE(TextOf(*editor)->toPlainText(), QString("hellohello"));
    }

    void textStopsAtTheLimit() {
        auto editor = NewEditor();
        editor->show();
        // 9997 letters and one CR LF count 9999.
        CodesToEditor(*TextOf(*editor)->document(), QString(9997, 'x') + "\r\n");
        QCOMPARE(EditorLength(*TextOf(*editor)->document()), 9999);
        TextOf(*editor)->moveCursor(QTextCursor::End);
        // Only "a" fits, reaching 10000.
        QTest::keyClicks(TextOf(*editor), "abc");
        QCOMPARE(EditorLength(*TextOf(*editor)->document()), 10000);
        // Return would add two, so it is refused.
        QTest::keyClick(TextOf(*editor), Qt::Key_Return);
        QCOMPARE(EditorLength(*TextOf(*editor)->document()), 10000);
        QCOMPARE(Child<QLabel>(*editor, "TextSize")->text(), Ru("10000 символов из 10000"));

        // Pasting fills what room is left and no more.
        CodesToEditor(*TextOf(*editor)->document(), QString(9990, 'x'));
        TextOf(*editor)->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText("0123456789ABCDEF");
        // Only ten of the sixteen pasted characters fit into the 10 left.
        TextOf(*editor)->paste();
        QCOMPARE(EditorLength(*TextOf(*editor)->document()), 10000);
        QVERIFY(TextOf(*editor)->toPlainText().endsWith("x0123456789"));
    }

    void pastedRichTextKeepsOnlyTheThreeStyles() {
        auto editor = NewEditor();
        auto* data = new QMimeData;
        data->setHtml("<p><b>bo</b><span style='color:red; font-size:30pt'>r</span><img src='x.png'>"
                      "<i>i</i></p><p><u>u</u></p>");
        data->setText("plain fallback");
        QApplication::clipboard()->setMimeData(data);
        // The HTML is used over the plain fallback; only bold, italic and underline survive,
        // colour, size and the image are dropped, and the paragraph break becomes \r\n.
        TextOf(*editor)->paste();
        QCOMPARE(QString::fromStdString(editor->EditorToCodes()), QString("[B]bo[/B]r[I]i\r\n[U][/I]u[/U]"));
    }

    void browseAndDetectMusicFillTheirFields() {
        const QString picture = QDir(Home.path()).filePath("chosen.jpg");
        QFile(picture).open(QIODevice::WriteOnly);
        auto editor = NewEditor();
        Dialogs::SetNextFileName(picture);
        // Browse takes the scripted file name, fills the field, checks AttachFile and enables the
        // name.
        Child<QPushButton>(*editor, "Browse")->click();
        QCOMPARE(Child<QLineEdit>(*editor, "AttachName")->text(), picture);
        QVERIFY(Child<QCheckBox>(*editor, "AttachFile")->isChecked());
        QVERIFY(Child<QLineEdit>(*editor, "AttachName")->isEnabled());
        QCOMPARE(QString::fromLatin1(TWinNewPost::AttachFilter),
                 QString("All (*.gif *.jpg *.jpeg *.png);;JPEG Image File (*.jpg *.jpeg);;"
                         "GIF Image File (*.gif);;PNG Image File (*.png)"));

        Child<QLineEdit>(*editor, "CurrentMusic")->setText("old");
        TWinNewPost::MusicSource = [] { return QString("Artist - Song"); };
        // DetectMusic overwrites the field with whatever the source returns, an empty result
        // included.
        Child<QPushButton>(*editor, "DetectMusic")->click();
        QCOMPARE(Child<QLineEdit>(*editor, "CurrentMusic")->text(), QString("Artist - Song"));
        TWinNewPost::MusicSource = [] { return QString(); };
        Child<QPushButton>(*editor, "DetectMusic")->click();
        QCOMPARE(Child<QLineEdit>(*editor, "CurrentMusic")->text(), QString());
    }
};

QTEST_MAIN(NewPostTest)
#include "newpost_test.moc"
