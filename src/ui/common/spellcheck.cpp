/*
 * Finds the words of a plain-text line worth checking, loads Russian and English aff/dic
 * dictionaries through nuspell on a background thread, and underlines words that neither
 * dictionary nor the personal list accepts. Every editor shares one TSpellChecker through Shared.
 * Its loader thread hands the result over under ArrivedLock and wakes the GUI thread with an
 * event, and Changed makes each TSpellHighlighter rehighlight. MakeSpellMenu finds the highlighter
 * among the document's children and puts suggestions, each replacing the clicked word, plus an
 * add-to-list action at the top of the context menu.
 */
#include "ui/common/spellcheck.h"

#include "core/error.h"
#include "core/settings/spelling.h"
#include "ui/common/dialogs.h"
#include "ui/common/qpath.h"
#include "ui/common/qtext.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtDebug>
#include <algorithm>
#include <filesystem>
#include <nuspell/dictionary.hxx>
#include <nuspell/finder.hxx>
#include <vector>

namespace {

const QString AddWordText = QStringLiteral("Добавить в словарь");

// These are the tags recognised inside a chunk, matched case-insensitively; each one is stepped
// over whole.
const QLatin1String Codes[] = {QLatin1String("[b]"),  QLatin1String("[/b]"), QLatin1String("[i]"),
                               QLatin1String("[/i]"), QLatin1String("[u]"),  QLatin1String("[/u]")};

// Length of the code starting at i of text, 0 when none does.
int CodeAt(const QString& text, int i, int end) {
    // A cheap first test, since every code starts with '['.
    if (text.at(i) != QLatin1Char('['))
        return 0;
    for (const QLatin1String& code : Codes) {
        // A code that would run past the chunk's end is not matched.
        if (i + code.size() <= end && QStringView(text).mid(i, code.size()).compare(code, Qt::CaseInsensitive) == 0)
            return static_cast<int>(code.size());
    }
    return 0;
}

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

// Characters that join two parts of one word: "кто-то", "don't".
bool IsJoiner(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('\'') || c == QChar(0x2019);
}

// A chunk that looks like a link or a mail address is skipped whole, so no part of it is ever
// underlined.
bool IsAddress(QStringView chunk) {
    return chunk.contains(QLatin1String("://")) || chunk.contains(QLatin1String("www."), Qt::CaseInsensitive) ||
           chunk.contains(QLatin1Char('@'));
}

bool HasCyrillic(const QString& word) {
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

} // namespace

QList<TSpellWord> SpellWords(const QString& line) {
    QList<TSpellWord> words;
    const int size = static_cast<int>(line.size());
    int i = 0;
    // The line is split into chunks separated by whitespace. Inside a chunk, a word is a run of
    // letters, digits and marks, and a joiner continues the run only when a word character follows
    // it.
    while (i < size) {
        while (i < size && line.at(i).isSpace())
            ++i;
        const int chunkStart = i;
        while (i < size && !line.at(i).isSpace())
            ++i;
        const int chunkEnd = i;
        // An empty chunk occurs only at the end of a line that has trailing whitespace.
        if (chunkStart == chunkEnd || IsAddress(QStringView(line).mid(chunkStart, chunkEnd - chunkStart)))
            continue;

        // For "[b]слово[/b] кто-то, x2" the only word reported is "кто-то", at 13 with length 5:
        // "слово" touches codes and "x2" holds a digit.
        bool afterCode = false; // the previous character ends a code
        int at = chunkStart;
        while (at < chunkEnd) {
            if (const int code = CodeAt(line, at, chunkEnd)) {
                at += code;
                afterCode = true;
                continue;
            }
            if (!IsWordChar(line.at(at))) {
                ++at;
                afterCode = false;
                continue;
            }
            const int start = at;
            bool digits = false;
            while (at < chunkEnd) {
                const QChar c = line.at(at);
                if (IsWordChar(c)) {
                    // Any digit or other number character in the run excludes the whole word, as
                    // in "x2" or "2nd".
                    digits = digits || c.isDigit() || c.isNumber();
                    ++at;
                } else if (IsJoiner(c) && at + 1 < chunkEnd && IsWordChar(line.at(at + 1)) &&
                           CodeAt(line, at + 1, chunkEnd) == 0) {
                    ++at;
                } else {
                    break;
                }
            }
            const bool beforeCode = at < chunkEnd && CodeAt(line, at, chunkEnd) != 0;
            // A word glued to a code on either side is not reported, whatever its spelling.
            if (!digits && !afterCode && !beforeCode)
                words.append({start, at - start});
            afterCode = false;
        }
    }
    return words;
}

QStringList DictionaryFolders() {
    QStringList folders;
    // When the variable is set, even to nothing, it replaces the default folders entirely. Entries
    // are separated by ':' and empty ones are dropped, so an empty value gives no folders and no
    // dictionaries.
    if (qEnvironmentVariableIsSet("QUORVEL_DICTIONARY_PATH")) {
        for (const QString& folder : qEnvironmentVariable("QUORVEL_DICTIONARY_PATH").split(QLatin1Char(':')))
            if (!folder.isEmpty())
                folders.append(folder);
        return folders;
    }
    std::vector<std::filesystem::path> paths;
    // Otherwise nuspell's default search folders are used, converted from file-system bytes for
    // display.
    nuspell::append_default_dir_paths(paths);
    for (const auto& path : paths)
        folders.append(PathToQt(path.string()));
    return folders;
}

struct TSpellChecker::TLoaded {
    std::unique_ptr<nuspell::Dictionary> Russian;
    std::unique_ptr<nuspell::Dictionary> English;
    std::vector<std::string> Words;
};

namespace {

std::unique_ptr<nuspell::Dictionary> LoadDictionary(const std::vector<std::filesystem::path>& folders,
                                                    const char* name) {
    // An empty path means no folder holds this dictionary. A load that throws is logged and also
    // gives none, so one broken file leaves the other language working.
    const std::filesystem::path dic = nuspell::search_dirs_for_one_dict(folders, name);
    if (dic.empty())
        return nullptr;
    try {
        auto dictionary = std::make_unique<nuspell::Dictionary>();
        dictionary->load_aff_dic(dic);
        return dictionary;
    } catch (const std::exception& e) {
        qInfo("spell checking: %s not loaded: %s", name, e.what());
        return nullptr;
    }
}

} // namespace

TSpellChecker::TSpellChecker(QStringList folders, QString wordListFile, QObject* parent)
    : QObject(parent)
    , Folders(std::move(folders))
    , WordListFile(std::move(wordListFile)) {}

TSpellChecker::~TSpellChecker() {
    // Joining makes sure the loader, which captures this, never outlives the object.
    if (Loader.joinable())
        Loader.join();
}

namespace {

const QEvent::Type kLoadedEvent = static_cast<QEvent::Type>(QEvent::User + 2);

QPointer<TSpellChecker>& SharedChecker() {
    static QPointer<TSpellChecker> shared;
    return shared;
}

} // namespace

TSpellChecker* TSpellChecker::Shared() {
    // The QPointer turns null if the checker is deleted, and the next call then makes a new one.
    QPointer<TSpellChecker>& shared = SharedChecker();
    if (!shared) {
        shared = new TSpellChecker(DictionaryFolders(), PathToQt(WordListPath()), QCoreApplication::instance());
        shared->SetEnabled(SpellCheckOn());
    }
    return shared;
}

void TSpellChecker::SwitchShared(bool on) {
    // Does nothing while no checker exists; Shared reads the setting itself when it creates one.
    if (TSpellChecker* shared = SharedChecker())
        shared->SetEnabled(on);
}

void TSpellChecker::SetEnabled(bool on) {
    if (on == On)
        return;
    On = on;
    if (On) {
        // Switching on emits nothing here; Changed comes once the loaded dictionaries are taken.
        StartLoading();
        return;
    }
    // Switching off drops the dictionaries and the cache at once. Changed then makes the
    // highlighters clear their underlines, because highlightBlock sets no format while the checker
    // is not Ready.
    Dictionaries.reset();
    Cache.clear();
    emit Changed();
}

bool TSpellChecker::Ready() const {
    return On && Dictionaries && (Dictionaries->Russian || Dictionaries->English);
}

void TSpellChecker::StartLoading() {
    // A running load, or dictionaries already held, make a second start a no-op.
    if (Loading || Dictionaries)
        return;
    if (Loader.joinable())
        Loader.join(); // an earlier load, already handed over
    Loading = true;
    // The paths are converted here on the calling thread, so the loader reads no member of this
    // object until it stores Arrived.
    std::vector<std::filesystem::path> folders;
    for (const QString& folder : Folders)
        folders.emplace_back(PathFromQt(folder));
    const std::string wordList = PathFromQt(WordListFile);
    Loader = std::thread([this, folders = std::move(folders), wordList]() {
        auto loaded = std::make_shared<TLoaded>();
        loaded->Russian = LoadDictionary(folders, "ru_RU");
        loaded->English = LoadDictionary(folders, "en_US");
        if (!loaded->Russian && !loaded->English)
            qInfo("spell checking: no ru_RU or en_US dictionary found");
        loaded->Words = LoadWordList(wordList);
        // The destructor joins this thread, so the object outlives the call.
        // The event is made before the lock is released: the main thread that
        // deletes it has taken the lock after this thread made it.
        auto* wake = new QEvent(kLoadedEvent);
        {
            const std::lock_guard<std::mutex> guard(ArrivedLock);
            Arrived = std::move(loaded);
        }
        QCoreApplication::postEvent(this, wake);
    });
}

void TSpellChecker::customEvent(QEvent*) {
    // Only the loader's wake-ups come here. The event itself is not read: the
    // lock is what orders this thread after the loader.
    std::shared_ptr<TLoaded> loaded;
    {
        const std::lock_guard<std::mutex> guard(ArrivedLock);
        // Moving the result out leaves Arrived empty, so a second wake-up finds nothing and does
        // nothing.
        loaded = std::move(Arrived);
    }
    if (loaded)
        TakeLoaded(std::move(loaded));
}

void TSpellChecker::TakeLoaded(std::shared_ptr<TLoaded> loaded) {
    // Loading is cleared even when the result is dropped, so switching on again starts a new load.
    Loading = false;
    if (!On)
        return; // switched off meanwhile
    Dictionaries = std::move(loaded);
    // Words from the file join the personal list without duplicates, in the order AddWord later
    // writes back.
    for (const std::string& word : Dictionaries->Words) {
        const QString text = QString::fromStdString(word);
        if (!Personal.contains(text)) {
            Personal.insert(text);
            PersonalOrder.append(text);
        }
    }
    // Cached verdicts were made without these words, so they are dropped and every highlighter is
    // redone.
    Cache.clear();
    emit Changed();
}

void TSpellChecker::WaitLoaded() {
    if (Loader.joinable())
        Loader.join();
    // After the join the wake-up is already posted; sending it now delivers the result before this
    // returns.
    QCoreApplication::sendPostedEvents(this, kLoadedEvent);
}

bool TSpellChecker::IsCorrect(const QString& word) {
    if (!Ready())
        return true;
    // The cache key is the exact word, so "Слово" and "слово" are cached separately.
    if (const auto known = Cache.constFind(word); known != Cache.constEnd())
        return *known;
    // A word of the personal list may start a sentence or be shouted.
    const QString lower = word.toLower();
    const QString firstLowered = word.left(1).toLower() + word.mid(1);
    // With "abc" in the list, "Abc" matches through its lowered first letter and "ABC" through its
    // fully lowered form.
    bool correct = Personal.contains(word) || Personal.contains(firstLowered) || Personal.contains(lower);
    if (!correct) {
        // Calls counts only dictionary lookups, not cache hits or personal-list hits.
        ++Calls;
        const std::string utf8 = word.toStdString();
        correct = (Dictionaries->Russian && Dictionaries->Russian->spell(utf8)) ||
                  (Dictionaries->English && Dictionaries->English->spell(utf8));
    }
    Cache.insert(word, correct);
    return correct;
}

QStringList TSpellChecker::Suggestions(const QString& word, int limit) {
    QStringList result;
    if (!Ready())
        return result;
    const nuspell::Dictionary* order[] = {Dictionaries->Russian.get(), Dictionaries->English.get()};
    // A word with any Cyrillic letter gets Russian suggestions first and any other word gets
    // English first; a missing dictionary is skipped.
    if (!HasCyrillic(word))
        std::swap(order[0], order[1]);
    const std::string utf8 = word.toStdString();
    for (const nuspell::Dictionary* dictionary : order) {
        if (!dictionary)
            continue;
        std::vector<std::string> found;
        dictionary->suggest(utf8, found);
        for (const std::string& suggestion : found) {
            const QString text = QString::fromStdString(suggestion);
            // A suggestion already taken is not added again, and the total stops at limit, so the
            // first dictionary may fill the list alone.
            if (result.size() < limit && !result.contains(text))
                result.append(text);
        }
    }
    return result;
}

void TSpellChecker::AddWord(const QString& word) {
    if (word.isEmpty() || Personal.contains(word))
        return;
    std::vector<std::string> words;
    for (const QString& known : PersonalOrder)
        words.push_back(known.toStdString());
    words.push_back(word.toStdString());
    // The whole list, old words in order and the new one last, is written before memory changes,
    // so a save that throws leaves the checker as it was.
    SaveWordList(PathFromQt(WordListFile), words);
    Personal.insert(word);
    PersonalOrder.append(word);
    // The cache may hold the new word as wrong, so it is cleared and the highlighters are redone.
    Cache.clear();
    emit Changed();
}

TSpellHighlighter::TSpellHighlighter(QTextDocument* document, TSpellChecker* checker)
    : QSyntaxHighlighter(document)
    , SpellChecker(checker) {
    Misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    Misspelt.setUnderlineColor(Qt::red);
    connect(checker, &TSpellChecker::Changed, this, &TSpellHighlighter::Refresh);
}

void TSpellHighlighter::Refresh() {
    // New underlines are no change of the text: the editors take textChanged
    // for typing (a touched entry, a recovery save).
    const QSignalBlocker quiet(document());
    rehighlight();
}

void TSpellHighlighter::highlightBlock(const QString& text) {
    // No format is set while the checker is not Ready, so a rehighlight after switching off
    // removes every underline.
    if (!SpellChecker->Ready())
        return;
    for (const TSpellWord& word : SpellWords(text)) {
        if (!SpellChecker->IsCorrect(text.mid(word.Start, word.Length)))
            setFormat(word.Start, word.Length, Misspelt);
    }
}

TSpellHighlighter* AttachSpellCheck(QTextDocument* document) {
    return new TSpellHighlighter(document, TSpellChecker::Shared());
}

QMenu* MakeSpellMenu(QWidget* editor, const QPoint& pos, QMenu* items, const TReplacementFits& fits) {
    QMenu* menu = nullptr;
    QTextCursor at;
    if (auto* edit = qobject_cast<QTextEdit*>(editor)) {
        // When items are given, no standard menu is made; a fresh menu holding those actions takes
        // its place.
        menu = items ? nullptr : edit->createStandardContextMenu(pos);
        at = edit->cursorForPosition(pos);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
        menu = items ? nullptr : plain->createStandardContextMenu(pos);
        at = plain->cursorForPosition(pos);
    } else {
        return nullptr;
    }
    if (items) {
        menu = new QMenu(editor);
        menu->addActions(items->actions());
    }
    QTextDocument* document = at.document();
    // The highlighter is a child of the document it was made for, so one attached by
    // AttachSpellCheck is found here.
    auto* highlighter = document ? document->findChild<TSpellHighlighter*>() : nullptr;
    if (!highlighter || !highlighter->Checker()->Ready())
        return menu;
    TSpellChecker* checker = highlighter->Checker();
    const QTextBlock block = at.block();
    const QString line = block.text();
    const int column = at.positionInBlock();
    for (const TSpellWord& word : SpellWords(line)) {
        // The end bound is inclusive, so a click just after the word's last letter still picks
        // that word.
        if (column < word.Start || column > word.Start + word.Length)
            continue;
        const QString text = line.mid(word.Start, word.Length);
        // A correct word under the cursor ends the search, and the menu gets no spelling items.
        if (checker->IsCorrect(text))
            break;
        QAction* first = menu->actions().value(0);
        // Absolute document positions are taken now; the replacement uses them whenever the action
        // fires.
        const int from = block.position() + word.Start;
        const int to = from + word.Length;
        for (const QString& suggestion : checker->Suggestions(text)) {
            auto* replace = new QAction(suggestion, menu);
            // fits, when given, decides whether the replacement can go in; a suggestion that
            // cannot is shown disabled.
            replace->setEnabled(!fits || fits(text, suggestion));
            QObject::connect(replace, &QAction::triggered, document, [document, from, to, suggestion]() {
                QTextCursor cursor(document);
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                cursor.insertText(suggestion); // one undo step, in the word's format
            });
            // Each item is inserted before the first existing action, so suggestions appear at the
            // top in their order, followed by the add action and a separator.
            menu->insertAction(first, replace);
        }
        auto* add = new QAction(AddWordText, menu);
        add->setObjectName("AddToDictionary");
        QObject::connect(add, &QAction::triggered, checker, [checker, text, editor]() {
            try {
                checker->AddWord(text);
            } catch (const Exception& e) {
                // A failed save of the list appears as a warning box over the editor.
                Dialogs::MessageBox(editor, ToQt(e.what()), AddWordText, QMessageBox::Warning);
            }
        });
        menu->insertAction(first, add);
        menu->insertSeparator(first);
        break;
    }
    return menu;
}

void PopupSpellMenu(QAbstractScrollArea* editor, const QPoint& pos, QMenu* items, const TReplacementFits& fits) {
    QMenu* menu = MakeSpellMenu(editor, pos, items, fits);
    if (!menu)
        return;
    // The menu deletes itself once closed, since popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // pos is taken in the viewport's coordinates.
    menu->popup(editor->viewport()->mapToGlobal(pos));
}
