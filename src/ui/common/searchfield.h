#pragma once

#include <QLineEdit>
#include <QTextEdit>
#include <memory>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTimer;
class TSearchQuery;

// The search field above a list: placeholder "Поиск", a clear button, Esc
// clears it, Down goes on to the list. Keystrokes are coalesced: QueryChanged comes once the keys already
// queued are handled, so a fast typist costs one search, not one per key.
class TSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit TSearchField(QWidget* parent = nullptr);
    ~TSearchField() override;

    // Ctrl+F from any control inside scope focuses the field, its text selected.
    void FocusFrom(QWidget* scope);
    // The query of the field's text as the search takes it (windows-1251).
    const TSearchQuery& Query() const { return *Current; }
    bool Filtering() const;

signals:
    void QueryChanged();
    // Down was pressed: the list below takes the keys.
    void ToList();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TakeText();

    QTimer* Coalesce;
    std::unique_ptr<TSearchQuery> Current;
};

// Marks every occurrence of every word of query in view, letter case and ё
// ignored as the search ignores them, in a colour that reads on both light and
// dark themes. The text stays plain; an empty query clears the marks.
void MarkMatches(QPlainTextEdit* view, const TSearchQuery& query);
// The ranges MarkMatches marks in text: start and length in QString units, in
// order, overlapping ones merged, at most MaxMarks of them.
std::vector<std::pair<int, int>> MarkedRanges(const QString& text, const TSearchQuery& query);
constexpr int MaxMarks = 2000;
