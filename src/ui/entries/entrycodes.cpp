/*
 * Converts between coded entry text and a formatted QTextDocument, and counts characters the way
 * the entry limit does. EditorToCodes walks blocks and fragments, keeps one open/closed flag per
 * style, and writes a code wherever a character's style differs from those flags. CodesToEditor
 * makes two passes: it strips the codes into plain text while recording each style's ranges in
 * plain positions, then sets the text and maps those ranges through a position table onto the
 * document to merge the formats. The length helpers count a line break as two characters, so the
 * editor's counter matches the CR LF form that the coded text is stored in.
 */
#include "ui/entries/entrycodes.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace {

// Also the index into the three-slot ranges array in CodesToEditor, so the values must stay 0, 1
// and 2.
enum TStyle { sBold, sUnderline, sItalic };

// One code of the table: its text, the style it toggles, and whether it opens or closes that
// style.
struct TCode {
    const char* Text;
    TStyle Style;
    bool Opening;
};

// In the order they are tested.
constexpr TCode Codes[] = {{"[B]", sBold, true},        {"[/B]", sBold, false}, {"[U]", sUnderline, true},
                           {"[/U]", sUnderline, false}, {"[I]", sItalic, true}, {"[/I]", sItalic, false}};

// Half-open range [Start, End) of plain positions, which are indexes into CodesToEditor's position
// table.
struct TRange {
    int Start = 0;
    int End = 0;
};

// For one style: the ranges already closed, plus whether an opening code is waiting for its close
// and the plain position where it opened.
struct TStyleRanges {
    std::vector<TRange> Complete;
    bool Open = false;
    int Start = 0;
};

} // namespace

// Weights from DemiBold up count as bold, so a Medium or Normal fragment is written without [B].
bool IsBold(const QTextCharFormat& format) {
    return format.fontWeight() >= QFont::DemiBold;
}

bool IsLineBreak(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// Counts a lone CR or LF as two as well; "ab\n" gives 4.
int CountedLength(const QString& text) {
    int length = 0;
    for (const QChar c : text)
        length += IsLineBreak(c) ? 2 : 1;
    return length;
}

// Styles open in B, I, U order and close in U, I, B order, each just before the first character
// that differs. A bold "a" followed by an italic "b" gives "[B]a[I][/B]b[/I]". The flags carry
// over block boundaries, so bold text spanning two lines becomes one [B]...[/B].
QString EditorToCodes(const QTextDocument& document) {
    QString out;
    out.reserve(document.characterCount() + 64);
    bool bold = false;
    bool italic = false;
    bool underline = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A separator goes between blocks only, never after the last one.
        if (block != document.begin())
            out += QLatin1String("\r\n");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const bool b = IsBold(format);
            const bool i = format.fontItalic();
            const bool u = format.fontUnderline();
            for (const QChar c : fragment.text()) {
                // A break inside a fragment, such as a LineSeparator, leaves the style flags
                // alone, so a style spanning the break stays open across it.
                if (IsLineBreak(c)) {
                    out += QLatin1String("\r\n");
                    continue;
                }
                if (c == QChar::ObjectReplacementCharacter)
                    continue; // a picture or other object: an entry text cannot hold it
                if (b && !bold) {
                    out += QLatin1String("[B]");
                    bold = true;
                }
                if (i && !italic) {
                    out += QLatin1String("[I]");
                    italic = true;
                }
                if (u && !underline) {
                    out += QLatin1String("[U]");
                    underline = true;
                }
                if (underline && !u) {
                    out += QLatin1String("[/U]");
                    underline = false;
                }
                if (italic && !i) {
                    out += QLatin1String("[/I]");
                    italic = false;
                }
                if (bold && !b) {
                    out += QLatin1String("[/B]");
                    bold = false;
                }
                out += c;
            }
        }
    }
    // Styles still open at the end of the document are closed here, in B, I, U order.
    if (bold)
        out += QLatin1String("[/B]");
    if (italic)
        out += QLatin1String("[/I]");
    if (underline)
        out += QLatin1String("[/U]");
    return out;
}

void CodesToEditor(QTextDocument& document, const QString& codes) {
    TStyleRanges ranges[3];
    // Plain positions count CR and LF apart; the document holds a line break as
    // one separator. position[n] is the document position of plain position n.
    std::vector<int> position;
    // Holds one entry per plain character plus the end entry that is pushed after the loop.
    position.reserve(codes.size() + 1);
    QString text;
    text.reserve(codes.size());
    bool afterCr = false;
    int i = 0;
    while (i < codes.size()) {
        const TCode* code = nullptr;
        // Codes are only tested at a '['. The first match in table order wins, and mid() clips at
        // the end of the string, so a cut-off "[B" at the end does not match and is kept as text.
        if (codes.at(i) == QLatin1Char('[')) {
            for (const TCode& candidate : Codes) {
                const QLatin1String mark(candidate.Text);
                if (QStringView(codes).mid(i, mark.size()).compare(mark, Qt::CaseInsensitive) == 0) {
                    code = &candidate;
                    break;
                }
            }
        }
        // n is the plain position of the next character, so a range that opens here starts at that
        // character.
        const int n = static_cast<int>(position.size());
        if (code) {
            TStyleRanges& style = ranges[code->Style];
            // An opening code while the style is already open moves Start: "[B]a[B]b[/B]" makes
            // only "b" bold.
            if (code->Opening) {
                style.Open = true;
                style.Start = n;
            } else if (style.Open) {
                style.Complete.push_back({style.Start, n});
                style.Open = false;
            }
            i += static_cast<int>(std::char_traits<char>::length(code->Text));
            continue;
        }
        const QChar c = codes.at(i++);
        // The position is recorded before the character is added, so the LF of a pair maps to the
        // same document position as the following character. For "a\r\nb" the table becomes 0, 1,
        // 2, 2 and then 3 at the end.
        position.push_back(static_cast<int>(text.size()));
        if (c == QLatin1Char('\n') && afterCr) {
            // the LF of a CR LF pair: the separator is already there
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A lone CR or LF also becomes one break, and setPlainText turns each '\n' into a
            // block boundary.
            text += QLatin1Char('\n');
        } else {
            text += c;
        }
        // afterCr is set for every character, so "\r\r\n" gives two breaks, not three.
        afterCr = c == QLatin1Char('\r');
    }
    // This end entry lets a range that closes after the last character map to the end of the text.
    position.push_back(static_cast<int>(text.size()));

    // Undo is switched off so loading the text does not become an undo step, and the previous
    // setting is restored at the end.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.setPlainText(text);
    QTextCursor cursor(&document);
    const auto apply = [&](const TStyleRanges& style, const QTextCharFormat& format) {
        for (const TRange& range : style.Complete) {
            // Empty ranges, such as "[B][/B]", are skipped.
            if (range.End <= range.Start)
                continue;
            cursor.setPosition(position[range.Start]);
            cursor.setPosition(position[range.End], QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    };
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    // Each format sets a single property, so merging them in any order gives the same result where
    // ranges overlap.
    apply(ranges[sBold], bold);
    apply(ranges[sUnderline], underline);
    apply(ranges[sItalic], italic);
    document.setUndoRedoEnabled(undo);
}

// For "ab", a break and "c", characterCount is 5 (a, b, separator, c, final separator), and 5 - 1
// + 2 - 1 = 5, which is a, b, CR, LF, c.
int EditorLength(const QTextDocument& document) {
    // characterCount counts the final separator too; every other separator is a CR LF.
    return document.characterCount() - 1 + document.blockCount() - 1;
}
