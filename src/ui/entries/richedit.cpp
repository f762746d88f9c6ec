#include "ui/entries/richedit.h"

#include "ui/entries/entrycodes.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// The longest start of text (line breaks already "\n") that fits into room.
QString Fit(const QString& text, int room) {
    int used = 0;
    int i = 0;
    for (; i < text.size(); ++i) {
        const int cost = text.at(i) == QLatin1Char('\n') ? 2 : 1;
        if (used + cost > room)
            break;
        used += cost;
    }
    return text.left(i);
}

} // namespace

TRichEdit::TRichEdit(QWidget* parent)
    : QTextEdit(parent) {
    setTabChangesFocus(true);
}

int TRichEdit::Room() const {
    const QTextCursor cursor = textCursor();
    return MaxLength - EditorLength(*document()) + CountedLength(cursor.selectedText());
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (lineBreak && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // Shift+Enter too makes a plain line break: entries know no other kind.
            if (Room() < 2) {
                QApplication::beep();
                return;
            }
            QTextCursor cursor = textCursor();
            cursor.insertBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
            return;
        }
        const QString typed = event->text();
        const bool typing = !typed.isEmpty() && typed.at(0).isPrint() &&
                            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing && Room() < CountedLength(typed)) {
            QApplication::beep();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* event) {
    const int room = Room();
    if (CountedLength(event->commitString()) <= room) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(event->commitString().left(std::max(0, room)), event->replacementStart(),
                        event->replacementLength());
    QTextEdit::inputMethodEvent(&cut);
}

bool TRichEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasText() || source->hasHtml());
}

void TRichEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly())
        return;
    int room = Room();
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (source->hasHtml()) {
        QTextDocument pasted;
        pasted.setHtml(source->html());
        bool first = true;
        for (QTextBlock block = pasted.begin(); block.isValid() && room > 0; block = block.next()) {
            if (!first) {
                if (room < 2)
                    break;
                cursor.insertBlock();
                room -= 2;
            }
            first = false;
            for (auto it = block.begin(); !it.atEnd() && room > 0; ++it) {
                const QTextFragment fragment = it.fragment();
                QTextCharFormat format;
                format.setFontWeight(IsBold(fragment.charFormat()) ? QFont::Bold : QFont::Normal);
                format.setFontItalic(fragment.charFormat().fontItalic());
                format.setFontUnderline(fragment.charFormat().fontUnderline());
                QString piece = fragment.text();
                piece.remove(QChar::ObjectReplacementCharacter);
                piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
                piece = Fit(piece, room);
                room -= CountedLength(piece);
                cursor.insertText(piece, format);
            }
        }
    } else if (source->hasText()) {
        QString text = source->text();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        cursor.insertText(Fit(text, room));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}
