#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QAbstractScrollArea;
class QMenu;
class QPoint;
class QTextDocument;

// A word of a line that spell checking looks at: its start and length.
struct TSpellWord {
    int Start = 0;
    int Length = 0;
};

// The words of a line worth checking. Left out: the [B] [I] [U] codes and the
// words touching them, addresses (http://, https://, www., e-mail), numbers and
// words with digits.
QList<TSpellWord> SpellWords(const QString& line);

// The folders searched for ru_RU and en_US: those of $QUORVEL_DICTIONARY_PATH
// (colon-separated) when it is set, else nuspell's own list ($DICPATH,
// $XDG_DATA_HOME, $XDG_DATA_DIRS, /usr/share/hunspell, /usr/share/myspell...).
QStringList DictionaryFolders();

// Russian and English at once, plus the personal word list. The dictionaries
// load on a thread of their own (Russian takes a while); until they are in, and
// when none is installed, every word counts as correct. Answers are cached per
// word, so re-checking a long text costs lookups, not dictionary calls. Used on
// the main thread only.
class TSpellChecker : public QObject {
    Q_OBJECT
public:
    TSpellChecker(QStringList folders, QString wordListFile, QObject* parent = nullptr);
    // Waits for a load still running.
    ~TSpellChecker() override;
    TSpellChecker(const TSpellChecker&) = delete;
    TSpellChecker& operator=(const TSpellChecker&) = delete;

    // The window's checker, made on first use: DictionaryFolders(), WordListPath()
    // and the switch of quorvel.conf.
    static TSpellChecker* Shared();
    // Switches the window's checker when it has been made (a later one reads the switch).
    static void SwitchShared(bool on);

    // Off drops the dictionaries; on starts loading them.
    void SetEnabled(bool on);
    bool Enabled() const { return On; }
    // On, and at least one dictionary loaded.
    bool Ready() const;
    // Waits until a running load has been handed over (for tests and benchmarks).
    void WaitLoaded();

    bool IsCorrect(const QString& word);
    // Up to limit replacements, from the word's own language first.
    QStringList Suggestions(const QString& word, int limit = 5);
    // Adds word to the personal list and its file. Raises Exception when the
    // file cannot be written; the word is not added then.
    void AddWord(const QString& word);

    // Words handed to the dictionaries so far (cache misses).
    int DictionaryCalls() const { return Calls; }

signals:
    // The answers changed: loaded, switched, a word added.
    void Changed();

protected:
    // The loader's wake-up: takes what it left under ArrivedLock.
    void customEvent(QEvent* event) override;

private:
    struct TLoaded;
    void StartLoading();
    void TakeLoaded(std::shared_ptr<TLoaded> loaded);

    QStringList Folders;
    QString WordListFile;
    bool On = false;
    bool Loading = false;
    std::thread Loader;
    // Handed from the loader to the main thread under a lock of ours: Qt's own
    // queue orders them through futexes the thread checker cannot see.
    std::mutex ArrivedLock;
    std::shared_ptr<TLoaded> Arrived;
    std::shared_ptr<TLoaded> Dictionaries;
    QSet<QString> Personal;
    QStringList PersonalOrder; // as the file keeps them
    QHash<QString, bool> Cache;
    int Calls = 0;
};

// Red wavy underlines under misspelt words of a document. Formats go to the
// layout only: the document's text and character formats stay as they are.
class TSpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    TSpellHighlighter(QTextDocument* document, TSpellChecker* checker);

    TSpellChecker* Checker() const { return SpellChecker; }

protected:
    void highlightBlock(const QString& text) override;

private:
    void Refresh();

    TSpellChecker* SpellChecker;
    QTextCharFormat Misspelt;
};

// Checks document with the window's checker.
TSpellHighlighter* AttachSpellCheck(QTextDocument* document);

// Whether replacing word by replacement keeps the text within its limit.
using TReplacementFits = std::function<bool(const QString& word, const QString& replacement)>;

// The editor's context menu (a QTextEdit or a QPlainTextEdit; pos in its
// viewport): on a misspelt word, its suggestions and "Добавить в словарь" come
// first, then the items: those of the menu items when given, else Qt's
// standard ones. A suggestion that does not fit is shown disabled. The caller
// owns the menu.
QMenu* MakeSpellMenu(QWidget* editor, const QPoint& pos, QMenu* items = nullptr, const TReplacementFits& fits = {});
// Pops that menu up at pos; it deletes itself once closed.
void PopupSpellMenu(QAbstractScrollArea* editor, const QPoint& pos, QMenu* items = nullptr,
                    const TReplacementFits& fits = {});
