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
    connect(this, &QLineEdit::textChanged, Coalesce, qOverload<>(&QTimer::start));
    connect(Coalesce, &QTimer::timeout, this, &TSearchField::TakeText);
}

TSearchField::~TSearchField() = default;

bool TSearchField::Filtering() const {
    return !Current->Empty();
}

void TSearchField::TakeText() {
    auto query = std::make_unique<TSearchQuery>(FromQt(text()));
    // Blanks typed after a word change nothing worth a search.
    if (query->Words() == Current->Words())
        return;
    Current = std::move(query);
    emit QueryChanged();
}

void TSearchField::FocusFrom(QWidget* scope) {
    auto* find = new QShortcut(QKeySequence::Find, scope);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        setFocus(Qt::ShortcutFocusReason);
        selectAll();
    });
}

void TSearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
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

// The fold of the search, for one character of a QString: the characters of
// windows-1251 fold as their bytes do; the rest stay.
QChar Folded(QChar c) {
    static const std::array<char16_t, 0x500> table = [] {
        std::array<char16_t, 0x500> map{};
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<char16_t>(i);
        for (int byte = 1; byte < 256; ++byte) {
            const std::string one(1, static_cast<char>(byte));
            const QString from = ToQt(one);
            const QString to = ToQt(FoldText(one));
            if (from.size() == 1 && to.size() == 1 && from[0].unicode() < map.size())
                map[from[0].unicode()] = to[0].unicode();
        }
        return map;
    }();
    return c.unicode() < table.size() ? QChar(table[c.unicode()]) : c;
}

QString FoldedText(const QString& text) {
    QString folded = text;
    for (QChar& c : folded)
        c = Folded(c);
    return folded;
}

} // namespace

std::vector<std::pair<int, int>> MatchRanges(const QString& text, const TSearchQuery& query) {
    std::vector<std::pair<int, int>> ranges;
    if (query.Empty())
        return ranges;
    const QString folded = FoldedText(text);
    for (const std::string& word : query.Words()) {
        const QString needle = FoldedText(ToQt(word));
        if (needle.isEmpty())
            continue;
        for (qsizetype at = folded.indexOf(needle); at >= 0 && ranges.size() < static_cast<std::size_t>(MaxMarks);
             at = folded.indexOf(needle, at + needle.size()))
            ranges.emplace_back(static_cast<int>(at), static_cast<int>(needle.size()));
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

void MarkMatches(QPlainTextEdit* view, const TSearchQuery& query) {
    QList<QTextEdit::ExtraSelection> marks;
    const QPalette palette = view->palette();
    const QColor background(255, 214, 0); // a marker's yellow, on light and dark alike
    QTextCharFormat format;
    format.setBackground(background);
    format.setForeground(ReadableOn(palette.color(QPalette::Text), background, QColor(0, 0, 0)));
    for (const auto& [start, length] : MatchRanges(view->toPlainText(), query)) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(view->document());
        mark.cursor.setPosition(start);
        mark.cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        mark.format = format;
        marks.append(mark);
    }
    view->setExtraSelections(marks);
}
