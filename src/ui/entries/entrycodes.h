#pragma once

#include <QString>
#include <QTextCharFormat>

class QTextDocument;

// Coded entry text <-> formatted text. Coded text has [B] [I] [U] codes and
// CR LF line breaks; the document holds the same text with bold, italic and
// underline character formats.

// Walks the document character by character; at each character opening codes
// come before closing ones, line breaks never open or close a style, and every
// style still open is closed at the end.
QString EditorToCodes(const QTextDocument& document);
// Replaces the document's content. Codes are found in either letter case; an
// opening code without a closing one is dropped, and so is a closing code
// without an opening one. Any number of ranges per style.
void CodesToEditor(QTextDocument& document, const QString& codes);
// Characters as the counter and the limit count them: a line break is two.
int EditorLength(const QTextDocument& document);

// What an entry text keeps of a character format: semibold and heavier is bold.
bool IsBold(const QTextCharFormat& format);
// CR, LF and the separators a document or a paste may hold.
bool IsLineBreak(QChar c);
// Characters of text as the limit counts them.
int CountedLength(const QString& text);
