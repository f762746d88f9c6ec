/*
 * Shortens and neutralizes text before widgets show it: tooltips, message boxes, fields, list
 * lines and previews each get a length cap marked by an ellipsis, and markup characters are
 * escaped where a widget could read rich text. Every cut goes through Head, so a surrogate pair is
 * never split. The functions share only Head and the ellipsis character.
 */
#include "ui/common/plaintext.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>

namespace {

constexpr int ToolTipChars = 500;
const QChar Ellipsis(0x2026);

// The first count characters, without splitting a surrogate pair.
QString Head(const QString& text, int count) {
    // With a pair at positions 4 and 5, a cut at 5 would end on the high half, so four characters
    // are returned instead.
    if (count >= text.size())
        return text;
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

} // namespace

QString PlainToolTip(const QString& text) {
    const QString shown = text.size() > ToolTipChars ? Head(text, ToolTipChars) + Ellipsis : text;
    // Text without '<' or '&' has nothing to escape and is returned as it is.
    if (!shown.contains(QLatin1Char('<')) && !shown.contains(QLatin1Char('&')))
        return shown;
    // Rich text that says the plain text: escaped, line breaks kept.
    return Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal);
}

QString EscapeMarkup(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        // Each character is replaced on its own, so an entity already produced is never escaped
        // again; quotes are kept.
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QString BoxText(const QString& text) {
    // The cut falls at BoxTextChars characters or at the newline that would start line
    // BoxTextLines + 1, whichever comes first; that newline is dropped.
    int end = std::min<int>(text.size(), BoxTextChars);
    int lines = 1;
    for (int i = 0; i < end; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > BoxTextLines) {
            end = i;
            break;
        }
    }
    // end reaches the full size only when nothing was cut.
    if (end >= text.size())
        return text;
    return Head(text, end) + Ellipsis;
}

QString FieldText(const QString& text) {
    return text.size() > FieldChars ? Head(text, FieldChars) + Ellipsis : text;
}

QString ElidedLine(const QString& text, const QFontMetrics& metrics, int width) {
    if (width <= 0 || text.isEmpty())
        return QString();
    // No visible character is narrower than a pixel: a longer start never shows,
    // and measuring a whole megabyte on every paint would stall the list.
    const int keep = 2 * width + 16;
    const bool cut = text.size() > keep;
    QString line = cut ? Head(text, keep) : text;
    // Line breaks and other controls as blanks (U+009C would even split the text
    // into variants for elidedText).
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    const QString elided = metrics.elidedText(line, Qt::ElideRight, width);
    // The measured start fits whole yet the text went on, so its last character gives way to an
    // ellipsis and the cut still shows.
    if (cut && elided == line)
        return Head(line, std::max(0, static_cast<int>(line.size()) - 1)) + Ellipsis;
    return elided;
}

bool HasLongRun(const QString& text, int length) {
    int run = 0;
    for (const QChar c : text) {
        // A run counts the non-space characters since the last space: "abcd" exceeds a length of
        // 3.
        run = c.isSpace() ? 0 : run + 1;
        if (run > length)
            return true;
    }
    return false;
}

void SetLetterText(QPlainTextEdit* view, const QString& text) {
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A text holding a word over 1000 characters wraps anywhere instead of first trying word
    // boundaries.
    view->setWordWrapMode(HasLongRun(text, 1000) ? QTextOption::WrapAnywhere
                                                 : QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setPlainText(text);
}

QString PreviewText(const QString& text) {
    QString shown;
    shown.reserve(std::min<int>(text.size(), PreviewChars) + 8);
    int lineStart = 0;
    const int size = static_cast<int>(text.size());
    // Each line is kept to PreviewLineChars and the whole to PreviewChars; a line cut short ends
    // with an ellipsis, with a trailing high surrogate dropped before it.
    while (lineStart < size && shown.size() < PreviewChars) {
        int lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = size;
        const int room = PreviewChars - static_cast<int>(shown.size());
        const int length = lineEnd - lineStart;
        const int keep = std::min({length, PreviewLineChars, room});
        QString part = text.mid(lineStart, keep);
        if (keep < length) {
            if (!part.isEmpty() && part.back().isHighSurrogate())
                part.chop(1);
            part += Ellipsis;
        }
        shown += part;
        if (lineEnd < size && shown.size() < PreviewChars)
            shown += QLatin1Char('\n');
        // After the last line lineStart passes size, which ends the loop.
        lineStart = lineEnd + 1;
    }
    // A text stopped by the total limit gets an ellipsis unless its last part already ends with
    // one.
    if (lineStart < size && !shown.endsWith(Ellipsis))
        shown += Ellipsis;
    return shown;
}
