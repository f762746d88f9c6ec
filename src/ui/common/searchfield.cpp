/*
 * A search line edit that turns its text into a query after a zero-delay single-shot timer, so
 * text changes that arrive together produce one QueryChanged. Esc and Down skip the wait: they
 * stop the timer and take the text at once. The marking helpers search a one-byte-per-character
 * copy of the text, so the search's offsets are QString positions.
 */
#include "ui/common/searchfield.h"

#include "core/search/search.h"
#include "ui/common/contrast.h"
#include "ui/common/qtext.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <array>

TSearchField::TSearchField(QWidget* parent)
    : QLineEdit(parent)
    , Coalesce(new QTimer(this))
    , Current(std::make_unique<TSearchQuery>(std::string_view())) {
    setObjectName("SearchField");
    setPlaceholderText(Ru("Поиск"));
    setClearButtonEnabled(true);
    Coalesce->setSingleShot(true);
    Coalesce->setInterval(0);
    // Each textChanged restarts a running timer, so only the last change of a burst reaches
    // TakeText.
    connect(this, &QLineEdit::textChanged, Coalesce, qOverload<>(&QTimer::start));
    connect(Coalesce, &QTimer::timeout, this, &TSearchField::TakeText);
}

TSearchField::~TSearchField() = default;

bool TSearchField::Filtering() const {
    return !Current->Empty();
}

void TSearchField::TakeText() {
    // The text is converted to windows-1251 before the query is built, because the search works on
    // those bytes.
    auto query = std::make_unique<TSearchQuery>(FromQt(text()));
    // Blanks typed after a word change nothing worth a search.
    if (query->Words() == Current->Words())
        return;
    // The words are compared, not the text, so "cat" followed by "cat " gives no second signal.
    Current = std::move(query);
    emit QueryChanged();
}

void TSearchField::FocusFrom(QWidget* scope) {
    auto* find = new QShortcut(QKeySequence::Find, scope);
    // The shortcut is a child of scope and fires while focus is anywhere inside it.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        setFocus(Qt::ShortcutFocusReason);
        selectAll();
    });
}

void TSearchField::keyPressEvent(QKeyEvent* event) {
    // With an empty field, Esc is left to QLineEdit's own handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        // clear emits textChanged, which starts the timer; the timer is stopped next so that
        // TakeText runs only once.
        clear();
        // At once: Esc means the whole list now, not after the queued keys.
        Coalesce->stop();
        TakeText();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        // The list shows what the keys typed so far find.
        if (Coalesce->isActive()) {
            Coalesce->stop();
            TakeText();
        }
        emit ToList();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- marks

namespace {

// The text as windows-1251, one byte a character, so that the search's offsets
// are the text's: a character the code page lacks (half of a surrogate pair
// included) becomes a NUL, which no word holds.
std::string OneBytePerChar(const QString& text) {
    // Built once: for each nonzero byte, the character windows-1251 decodes it to maps back to
    // that byte, when that character is a single code unit below the table size.
    static const std::array<unsigned char, 0x2200> table = [] {
        std::array<unsigned char, 0x2200> map{};
        for (int byte = 1; byte < 256; ++byte) {
            const QString one = ToQt(std::string(1, static_cast<char>(byte)));
            if (one.size() == 1 && one[0].unicode() < map.size())
                map[one[0].unicode()] = static_cast<unsigned char>(byte);
        }
        return map;
    }();
    // One byte per QString unit, surrogate halves included, keeps the two lengths equal.
    std::string bytes(static_cast<std::size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Characters at or above the table size, or with no entry in it, become NUL.
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(c < table.size() ? table[c] : 0);
    }
    return bytes;
}

} // namespace

std::vector<std::pair<int, int>> MarkedRanges(const QString& text, const TSearchQuery& query) {
    std::vector<std::pair<int, int>> ranges;
    if (query.Empty())
        return ranges;
    for (const TTextRange& range : MatchRanges(OneBytePerChar(text), query)) {
        // Matches past MaxMarks are dropped, which bounds the extra selections laid out for a long
        // text.
        if (ranges.size() >= static_cast<std::size_t>(MaxMarks))
            break;
        ranges.emplace_back(static_cast<int>(range.Begin), static_cast<int>(range.End - range.Begin));
    }
    return ranges;
}

void MarkMatches(QPlainTextEdit* view, const TSearchQuery& query) {
    QList<QTextEdit::ExtraSelection> marks;
    const QPalette palette = view->palette();
    const QColor background(255, 214, 0); // a marker's yellow, on light and dark alike
    QTextCharFormat format;
    format.setBackground(background);
    // The foreground comes from ReadableOn, given the palette's text colour and black, against the
    // fixed yellow.
    format.setForeground(ReadableOn(palette.color(QPalette::Text), background, QColor(0, 0, 0)));
    for (const auto& [start, length] : MarkedRanges(view->toPlainText(), query)) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(view->document());
        mark.cursor.setPosition(start);
        mark.cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        mark.format = format;
        marks.append(mark);
    }
    // This replaces every earlier mark, so an empty query, which yields no ranges, clears them.
    view->setExtraSelections(marks);
}
