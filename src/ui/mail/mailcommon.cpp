/*
 * Helpers the mail views share. They find the first selected row of a view and convert letter
 * texts between CR LF and Qt's line breaks. A key filter hands shortcut keys to a window's enabled
 * actions before a focused edit takes them. A row background painter uses the list's own selection
 * colours.
 */
#include "ui/mail/mailcommon.h"

#include "ui/common/qtext.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

int FirstSelected(const QAbstractItemView* view) {
    const QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return -1;
    // One range per run of selected rows: the cost does not grow with the rows.
    int first = -1;
    // The ranges come in the order they were selected, not by row, so the smallest top among them
    // is kept.
    for (const QItemSelectionRange& range : selection->selection()) {
        if (range.isValid() && (first < 0 || range.top() < first))
            first = range.top();
    }
    return first;
}

QString LetterTextToQt(const std::string& cp1251) {
    QString text = ToQt(cp1251);
    // CR LF is replaced first so the pair becomes one break, not two: "a\r\nb" gives "a\nb"; a
    // lone CR then becomes LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

// All breaks, the rich text separators included, become "\n" before each turns into CR LF, so an
// existing CR LF does not grow into CR CR LF. Example: "a\r\nb\rc" gives "a\nb\nc", then
// "a\r\nb\r\nc".
std::string LetterTextFromQt(const QString& text) {
    QString plain = text;
    plain.replace(QChar::ParagraphSeparator, QChar('\n'));
    plain.replace(QChar::LineSeparator, QChar('\n'));
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QChar('\r'), QChar('\n'));
    plain.replace(QChar('\n'), QStringLiteral("\r\n"));
    return FromQt(plain);
}

TActionKeyPreview::TActionKeyPreview(std::vector<QAction*> actions, QObject* parent)
    : QObject(parent)
    , Actions(std::move(actions)) {}

// Widgets added inside widget later are not watched.
void TActionKeyPreview::Watch(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool TActionKeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter is the same command as Return's.
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    // Only an exact match of an enabled action counts; a partial match of a longer sequence leaves
    // the key with the edit.
    for (const QAction* action : Actions) {
        if (!action->isEnabled())
            continue;
        for (const QKeySequence& shortcut : action->shortcuts()) {
            if (shortcut.matches(pressed) == QKeySequence::ExactMatch) {
                // Not accepted: the shortcut goes to the window's action.
                key->ignore();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void PaintRowBackground(QPainter* painter, const QStyleOptionViewItem& option) {
    // Disabled when the row is not enabled; otherwise Active or Inactive as the window is active
    // or not.
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled)
            ? ((option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive)
            : QPalette::Disabled;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
}
