/*
 * Tests the spelling support in both editors: the entry window with its rich text editor and the
 * letter window with its plain text editor. Each test shows a window, puts text into its editor
 * and reads back which spans the highlighter underlined, which menu a click on a word builds, and
 * what the stored codes or the word list hold afterwards. The shared checker is loaded once from
 * the system hunspell folder in initTestCase; init resets the entries, makes a new mail box and
 * switches the checker back on, since several tests switch it off. Helpers at the top turn
 * documents and menus into string lists so that tests can compare them whole.
 */
#include "core/mail/kmail.h"
#include "core/settings/params.h"
#include "core/settings/spelling.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "support/uientries.h"
#include "support/uifind.h"
#include "support/uihome.h"
#include "ui/common/dialogs.h"
#include "ui/common/qpath.h"
#include "ui/common/qtext.h"
#include "ui/common/spellcheck.h"
#include "ui/entries/newpost.h"
#include "ui/entries/richedit.h"
#include "ui/mail/kmailletter.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <memory>
#include <sys/stat.h>

namespace {

// System folder where the tests expect the Russian and US English hunspell dictionaries;
// initTestCase stops the run if either is absent.
const char* const Dictionaries = "/usr/share/hunspell";

// The words the highlighter marked in document, in order.
QStringList Marked(const QTextDocument& document) {
    QStringList marked;
    // Reads the formats kept on each block's layout, where the highlighter's marks live instead of
    // in the document text, and keeps the spans drawn with the spell-check underline.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                marked << block.text().mid(range.start, range.length);
        }
    }
    return marked;
}

// The texts of the menu's actions up to its first separator.
QStringList TopItems(const QMenu& menu) {
    // Stops at the first separator, which the tests treat as the end of the suggestions and the
    // add-to-dictionary item.
    QStringList items;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            break;
        items << action->text();
    }
    return items;
}

// First action with exactly this text, or null; tests use the null to check that an item is
// absent.
QAction* Item(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The menu an editor shows for a click in the middle of word.
template <class Edit> std::unique_ptr<QMenu> MenuOn(Edit* edit, const QString& word, QMenu* items = nullptr) {
    // Puts the cursor half way into the first occurrence of word: for "ошипка" at index 4 that is
    // 4 + 6 / 2 = 7. The returned pointer owns the menu from MakeSpellMenu, and items, when given,
    // is passed along for the editor's own entries.
    QTextCursor cursor(edit->document());
    cursor.setPosition(edit->toPlainText().indexOf(word) + word.size() / 2);
    return std::unique_ptr<QMenu>(MakeSpellMenu(edit, edit->cursorRect(cursor).center(), items));
}

// The menu an editor pops up on a right click in the middle of word.
template <class Edit> QMenu* ShownMenu(Edit* edit, const QString& word) {
    QTextCursor cursor(edit->document());
    cursor.setPosition(edit->toPlainText().indexOf(word) + word.size() / 2);
    // Emitting the signal goes through the editor's own handler, which pops the menu up; the first
    // visible QMenu child is the one it showed, or null if there is none.
    emit edit->customContextMenuRequested(edit->cursorRect(cursor).center());
    for (QMenu* menu : edit->template findChildren<QMenu*>())
        if (menu->isVisible())
            return menu;
    return nullptr;
}

// Joins the words SpellWords finds with '|', so that a data row can give them as one string:
// "-слово- 'мистер' -" gives "слово|мистер".
QString WordsOf(const QString& line) {
    QStringList words;
    for (const TSpellWord& word : SpellWords(line))
        words << line.mid(word.Start, word.Length);
    return words.join('|');
}

} // namespace

class SpellCheckTest : public QObject, private EntriesHome {
    Q_OBJECT

private:
    // A fresh mail box stored in kmail.bin under the home, made anew before each test by init.
    std::unique_ptr<TKMailBox> Box;

    std::unique_ptr<TWinNewPost> EntryEditor() {
        return std::make_unique<TWinNewPost>(nullptr, *Posts, *Params, *Messages);
    }
    std::unique_ptr<TKMailLetterWin> LetterEditor() {
        return std::make_unique<TKMailLetterWin>(*Box, *Params, false, nullptr);
    }

    // The text an editor shows, set and checked as the user would see it.
    QTextDocument* Show(QWidget& window, const char* editor, const QString& text) {
        // The window is shown before the text is set, then the document of the named editor is
        // returned, whether it is a plain or a rich text edit, for Marked to read.
        window.show();
        auto* edit = window.findChild<QWidget*>(editor);
        if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
            plain->setPlainText(text);
            return plain->document();
        }
        auto* rich = qobject_cast<QTextEdit*>(edit);
        rich->setPlainText(text);
        return rich->document();
    }

private slots:
    void initTestCase() {
        QVERIFY(Home.isValid());
        UseTestHome(Home);
        Dialogs::SetAutoAnswer(true);
        // Replaced with a function that returns an empty string, before any entry editor is made.
        TWinNewPost::MusicSource = [] { return QString(); };
        QVERIFY2(QFile::exists(QString(Dictionaries) + "/ru_RU.dic") &&
                     QFile::exists(QString(Dictionaries) + "/en_US.dic"),
                 "hunspell-ru and hunspell-en-us are needed (tools/install-deps.sh)");
        // Set before the shared checker is asked to load below, so that it reads the dictionaries
        // from the folder checked above.
        qputenv("QUORVEL_DICTIONARY_PATH", Dictionaries);
        MakeFolders(ProgramFolder());
        // WaitLoaded blocks until loading has finished, and Ready confirms that the dictionaries
        // were found.
        TSpellChecker::Shared()->WaitLoaded();
        QVERIFY(TSpellChecker::Shared()->Ready());
    }

    void init() {
        ResetEntries();
        Box = std::make_unique<TKMailBox>("anna", QDir(Home.path()).filePath("kmail.bin").toStdString());
        Params->Login = "anna";
        Dialogs::ClearShown();
        // Several tests switch the checker off or reload it, so each test starts with it on and
        // loaded.
        TSpellChecker::Shared()->SetEnabled(true);
        TSpellChecker::Shared()->WaitLoaded();
    }

    void wordsLeaveOutCodesAddressesAndNumbers_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("words");
        // Each row gives a line and the words SpellWords must find in it, in order: formatting
        // codes and the letters they touch, addresses and anything with a digit are left out,
        // while hyphens and apostrophes inside a word keep it whole.
        QTest::newRow("plain") << Ru("Ёлка, mistake; кто-то don't.") << Ru("Ёлка|mistake|кто-то|don't");
        QTest::newRow("codes and what they touch") << Ru("[B]ошипка[/B] [i]mistaek[/I] a[U]b c [u]") << Ru("c");
        QTest::newRow("code inside a word") << Ru("ош[b]ипка слово") << Ru("слово");
        QTest::newRow("not a code") << Ru("[X]ошипка [bb]") << Ru("X|ошипка|bb");
        QTest::newRow("addresses") << Ru("http://ошипка.рф/x https://a.b/mistaek www.ошипка.ru ошипка@почта.рф (см. "
                                         "WWW.Mistaek.com) слово")
                                   << Ru("см|слово");
        QTest::newRow("numbers and digits") << Ru("2024 3,14 ошипка2 x86 №5 слово") << Ru("слово");
        QTest::newRow("joiners at the edges") << Ru("-слово- 'мистер' -") << Ru("слово|мистер");
    }

    void wordsLeaveOutCodesAddressesAndNumbers() {
        QFETCH(QString, line);
        QFETCH(QString, words);
        QCOMPARE(WordsOf(line), words);
    }

    void bothEditorsUnderlineMisspeltWordsOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("misspelt") << Ru("Вот ошипка и mistaek тут") << QStringList{Ru("ошипка"), "mistaek"};
        QTest::newRow("correct") << Ru("ошибка mistake ёлка елка Ёлка кто-то don't Москва") << QStringList{};
        QTest::newRow("codes") << Ru("[B]ошипка[/B] и [I]mistaek[/I]") << QStringList{};
        QTest::newRow("addresses") << Ru("http://ошипка.рф/mistaek www.mistaek.com ошипка@mistaek.ru") << QStringList{};
        QTest::newRow("numbers") << Ru("12345 ошипка2 mistaek7") << QStringList{};
        QTest::newRow("lines") << Ru("ошибка\nmistaek\n\nошипка") << QStringList{"mistaek", Ru("ошипка")};
    }

    // The same text must give the same marks in the entry editor and in the letter editor.
    void bothEditorsUnderlineMisspeltWordsOnly() {
        QFETCH(QString, text);
        QFETCH(QStringList, marked);
        auto entry = EntryEditor();
        QCOMPARE(Marked(*Show(*entry, "Editor", text)), marked);
        auto letter = LetterEditor();
        QCOMPARE(Marked(*Show(*letter, "Message", text)), marked);
    }

    void underlineLeavesTheStoredEntryAlone() {
        // The same typing with and without the checker gives the same document and codes.
        const QString typed = "Here teh mistaek and word";
        // Indexed by the checker's state, so index 1 holds the pass with the checker on and index
        // 0 the pass with it off.
        QString codes[2];
        QString html[2];
        for (const bool on : {true, false}) {
            TSpellChecker::Shared()->SetEnabled(on);
            TSpellChecker::Shared()->WaitLoaded();
            auto editor = EntryEditor();
            editor->show();
            auto* text = Child<TRichEdit>(*editor, "Editor");
            // Types "Here", presses bold, then types the rest, so the stored codes become "Here[B]
            // teh mistaek and word[/B]".
            QTest::keyClicks(text, typed.left(4));
            Child<QToolButton>(*editor, "BtnBold")->click();
            QTest::keyClicks(text, typed.mid(4));
            QCOMPARE(Marked(*text->document()).isEmpty(), !on);
            codes[on] = ToQt(editor->EditorToCodes());
            html[on] = text->document()->toHtml();
            editor->ApplyClick();
            // After ApplyClick the first stored post must hold exactly the codes read from the
            // editor.
            QCOMPARE(Posts->begin()->Text, FromQt(codes[on]));
            editor.reset();
            // The loop calls init itself, because the framework runs it only between test
            // functions; this clears the post just stored before the second pass.
            init();
        }
        QCOMPARE(codes[true], codes[false]);
        QCOMPARE(codes[true], QString("Here[B] teh mistaek and word[/B]"));
        QCOMPARE(html[true], html[false]);
    }

    void suggestionsReplaceTheWordInOneStep() {
        auto letter = LetterEditor();
        Show(*letter, "Message", Ru("Вот ошипка тут"));
        auto* message = Child<QPlainTextEdit>(*letter, "Message");
        // With the undo history empty, the single undo below proves that the replacement was one
        // step.
        message->document()->clearUndoRedoStacks();
        auto menu = MenuOn(message, Ru("ошипка"));
        const QStringList top = TopItems(*menu);
        // Between one and five suggestions come before the add-to-dictionary item, which ends the
        // top part.
        QVERIFY2(top.size() >= 2 && top.size() <= 6, qPrintable(top.join(',')));
        QVERIFY2(top.contains(Ru("ошибка")), qPrintable(top.join(',')));
        QCOMPARE(top.last(), Ru("Добавить в словарь"));
        // Qt's own items follow: undo, redo, cut, copy, paste, delete, select all.
        QVERIFY(menu->actions().size() >= top.size() + 1 + 7);
        // Triggering a suggestion replaces the whole word, and the new word is no longer marked.
        Item(*menu, Ru("ошибка"))->trigger();
        QCOMPARE(message->toPlainText(), Ru("Вот ошибка тут"));
        QVERIFY(Marked(*message->document()).isEmpty());
        message->undo();
        QCOMPARE(message->toPlainText(), Ru("Вот ошипка тут"));

        // A correct word gets the standard menu only.
        auto plain = MenuOn(message, Ru("тут"));
        QVERIFY(!Item(*plain, Ru("Добавить в словарь")));

        // In the entry editor a bold word stays bold, and the editor's own items follow.
        auto entry = EntryEditor();
        entry->show();
        entry->CodesToEditor(Cp("[B]mistaek[/B] here"));
        auto* text = Child<TRichEdit>(*entry, "Editor");
        // EditMenu is passed in so that its items, such as select all, are added after the
        // suggestions.
        auto entryMenu = MenuOn(text, "mistaek", Child<QMenu>(*entry, "EditMenu"));
        QVERIFY(TopItems(*entryMenu).contains("mistake"));
        QVERIFY(entryMenu->actions().contains(Child<QAction>(*entry, "SelectAllAct")));
        Item(*entryMenu, "mistake")->trigger();
        // The replacement keeps the bold codes around the word.
        QCOMPARE(entry->EditorToCodes(), Cp("[B]mistake[/B] here"));
    }

    void editorsShowTheMenuOnTheirWord() {
        // The entry editor is full: a longer replacement would pass its limit.
        auto entry = EntryEditor();
        entry->show();
        entry->CodesToEditor(Cp("[I]mistak[/I]"));
        auto* text = Child<TRichEdit>(*entry, "Editor");
        // A limit of 6 equals the length of "mistak", so the seven-letter "mistake" is offered but
        // disabled; at 7 it fits, is enabled and replaces the word. The limit counts the text
        // without its codes, since "[I]mistak[/I]" alone is longer than six characters.
        text->MaxLength = 6;
        QMenu* shown = ShownMenu(text, "mistak");
        QVERIFY(shown);
        QVERIFY(Item(*shown, "mistake") && !Item(*shown, "mistake")->isEnabled());
        // The entry window's undo action is part of the menu it shows.
        QVERIFY(shown->actions().contains(Child<QAction>(*entry, "UndoAct")));
        shown->close();
        text->MaxLength = 7;
        shown = ShownMenu(text, "mistak");
        QVERIFY(Item(*shown, "mistake")->isEnabled());
        Item(*shown, "mistake")->trigger();
        shown->close();
        QCOMPARE(entry->EditorToCodes(), Cp("[I]mistake[/I]"));

        auto letter = LetterEditor();
        Show(*letter, "Message", Ru("Вот ошипка"));
        shown = ShownMenu(Child<QPlainTextEdit>(*letter, "Message"), Ru("ошипка"));
        QVERIFY(shown);
        QVERIFY(TopItems(*shown).contains(Ru("ошибка")));
        shown->close();
    }

    void addedWordIsAcceptedAndKeptInTheWordList() {
        const QString word = Ru("квортельный");
        auto letter = LetterEditor();
        Show(*letter, "Message", Ru("Квортельный мир: квортельный"));
        auto* message = Child<QPlainTextEdit>(*letter, "Message");
        // Cleared here so that the check after adding the word shows that adding it did not mark
        // the text modified.
        message->document()->setModified(false);
        QCOMPARE(Marked(*message->document()), (QStringList{Ru("Квортельный"), word}));
        QSignalSpy changed(message, &QPlainTextEdit::textChanged);
        // The middle of ": квортельный" falls 13 / 2 = 6 characters in, inside the lowercase word,
        // so the menu is for that spelling.
        auto menu = MenuOn(message, Ru(": квортельный"));
        Item(*menu, Ru("Добавить в словарь"))->trigger();
        // Both spellings clear; the text and its modified flag are untouched.
        QVERIFY(Marked(*message->document()).isEmpty());
        QVERIFY(!message->document()->isModified());
        QCOMPARE(changed.count(), 0);

        const QString list = PathToQt(WordListPath());
        QFile file(list);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The list holds the lowercase word once, followed by a newline, in UTF-8.
        QCOMPARE(QString::fromUtf8(file.readAll()), word + "\n");
        struct stat info {};
        QCOMPARE(::stat(WordListPath().c_str(), &info), 0);
        // The word list must be readable and writable by its owner only.
        QCOMPARE(info.st_mode & 0777, 0600u);

        // A new start reads it; without it the word is misspelt.
        TSpellChecker restarted({Dictionaries}, list);
        restarted.SetEnabled(true);
        restarted.WaitLoaded();
        QVERIFY(restarted.IsCorrect(word));
        TSpellChecker withoutList({Dictionaries}, QDir(Home.path()).filePath("none.txt"));
        withoutList.SetEnabled(true);
        withoutList.WaitLoaded();
        QVERIFY(!withoutList.IsCorrect(word));
        // Neither writing the list nor loading it may show a dialog.
        QVERIFY(Dialogs::Shown().empty());
    }

    void switchingOffRemovesTheUnderlineAndTheDictionaries() {
        auto letter = LetterEditor();
        QTextDocument* document = Show(*letter, "Message", Ru("ошипка"));
        QCOMPARE(Marked(*document), QStringList{Ru("ошипка")});
        // Switching off clears Ready and removes the existing underline without any change to the
        // text; switching on again and waiting brings it back.
        TSpellChecker::Shared()->SetEnabled(false);
        QVERIFY(!TSpellChecker::Shared()->Ready());
        QVERIFY(Marked(*document).isEmpty());
        auto menu = MenuOn(Child<QPlainTextEdit>(*letter, "Message"), Ru("ошипка"));
        QVERIFY(!Item(*menu, Ru("Добавить в словарь")));
        TSpellChecker::Shared()->SetEnabled(true);
        TSpellChecker::Shared()->WaitLoaded();
        QCOMPARE(Marked(*document), QStringList{Ru("ошипка")});
    }

    void underliningIsNoChangeOfTheText() {
        // Opened on stored texts with misspelt words, while the dictionaries load.
        TSpellChecker::Shared()->SetEnabled(false);
        // Switching on right after switching off starts a fresh load, so both windows below open
        // with their stored text before the dictionaries are ready.
        TSpellChecker::Shared()->SetEnabled(true);
        TPost stored;
        stored.Text = Cp("[B]ошипка[/B] mistaek");
        const std::int32_t id = Posts->Add(stored)->Id;
        auto entry = std::make_unique<TWinNewPost>(nullptr, *Posts, Posts->Find(id), *Params, *Messages);
        TLetter draft(0);
        draft.To = "boris";
        draft.Text = Cp("ошипка mistaek");
        auto letter = std::make_unique<TKMailLetterWin>(*Box, *Params, true, &draft);
        // The spies are attached before loading finishes, so any text change caused by
        // re-highlighting would be counted.
        QSignalSpy entryChanged(Child<TRichEdit>(*entry, "Editor"), &QTextEdit::textChanged);
        QSignalSpy letterChanged(Child<QPlainTextEdit>(*letter, "Message"), &QPlainTextEdit::textChanged);
        TSpellChecker::Shared()->WaitLoaded();
        // Lets queued work from the finished load run before the marks are read.
        QCoreApplication::processEvents();
        QCOMPARE(Marked(*Child<TRichEdit>(*entry, "Editor")->document()), (QStringList{Ru("ошипка"), "mistaek"}));
        QCOMPARE(Marked(*Child<QPlainTextEdit>(*letter, "Message")->document()),
                 (QStringList{Ru("ошипка"), "mistaek"}));
        QCOMPARE(entryChanged.count(), 0);
        QCOMPARE(letterChanged.count(), 0);
        QVERIFY(!Child<QPlainTextEdit>(*letter, "Message")->document()->isModified());
    }

    void noDictionaryMeansNoUnderlineAndNoError() {
        QTemporaryDir empty;
        // The folder is empty, so no dictionary can load; the checker must then accept every word,
        // suggest nothing and show no dialog.
        TSpellChecker checker({empty.path()}, QDir(empty.path()).filePath("words.txt"));
        checker.SetEnabled(true);
        QPlainTextEdit edit;
        // Parented to the document, which owns it and deletes it with itself.
        new TSpellHighlighter(edit.document(), &checker);
        edit.setPlainText(Ru("ошипка mistaek"));
        checker.WaitLoaded();
        QVERIFY(!checker.Ready());
        QVERIFY(checker.IsCorrect(Ru("ошипка")));
        QVERIFY(checker.Suggestions(Ru("ошипка")).isEmpty());
        QVERIFY(Marked(*edit.document()).isEmpty());
        auto menu = MenuOn(&edit, Ru("ошипка"));
        QVERIFY(!Item(*menu, Ru("Добавить в словарь")));
        QVERIFY(Dialogs::Shown().empty());
    }

    void aKeystrokeInALongTextChecksFewWords() {
        // One block of 50,000 characters: thousands of words, a few dozen distinct, many misspelt.
        QString text;
        // Each chunk is "слово" plus one of 32 letters, three fixed words and the counter, which
        // is a number and so never checked; i = 0 gives "словоа ошипка mistaek проверка 0 ". That
        // keeps the distinct words to 35 however long the text grows.
        for (int i = 0; text.size() < 50000; ++i)
            text += Ru("слово%1 ошипка mistaek проверка ").arg(QChar(u'а' + i % 32)) + QString::number(i) + ' ';
        text.truncate(50000);
        auto letter = LetterEditor();
        Show(*letter, "Message", text);
        auto* message = Child<QPlainTextEdit>(*letter, "Message");
        QVERIFY(Marked(*message->document()).size() > 1000);
        // DictionaryCalls counts lookups that reach the dictionaries, so the difference measures
        // only the two edits below.
        const int before = TSpellChecker::Shared()->DictionaryCalls();
        message->moveCursor(QTextCursor::End);
        // Adds one new word at the end; the X typed at the start then turns the first word into
        // another new one.
        QTest::keyClicks(message, " newer");
        message->moveCursor(QTextCursor::Start);
        QTest::keyClick(message, Qt::Key_X);
        // Each keystroke re-checks the block, but only new words reach the dictionaries.
        QVERIFY2(TSpellChecker::Shared()->DictionaryCalls() - before <= 8,
                 qPrintable(QString::number(TSpellChecker::Shared()->DictionaryCalls() - before)));
    }
};

QTEST_MAIN(SpellCheckTest)
#include "spellcheck_test.moc"
