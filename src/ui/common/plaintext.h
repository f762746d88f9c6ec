#pragma once

// Texts from outside (the service's errors, letters, comments, logins, friend
// names, paths) are data: every surface shows them as plain text, and a very
// long one costs what its visible part costs.

#include <QString>

class QFontMetrics;
class QPlainTextEdit;

// A tooltip that shows the text as it is. QToolTip takes whatever looks like
// markup for rich text; a very long text is cut, ending in "…".
QString PlainToolTip(const QString& text);

// The text with & < > as entities, for places that read markup (the body of a
// desktop notification).
QString EscapeMarkup(const QString& text);

// What a message box shows of a text: the whole text when it is short, else its
// first lines and characters followed by "…", so that the box stays on the screen
// and opens at once.
QString BoxText(const QString& text);
constexpr int BoxTextChars = 1000;
constexpr int BoxTextLines = 20;

// What a read-only one-line field shows of a text: at most FieldChars, ending in
// "…" when cut. A line edit lays out its whole text, a megabyte for seconds.
QString FieldText(const QString& text);
constexpr int FieldChars = 2000;

// A one-line row or cell: the text as it fits in width pixels, elided at the right,
// with line breaks as blanks. Only the start of a very long text is measured.
QString ElidedLine(const QString& text, const QFontMetrics& metrics, int width);

// Whether the text holds more than length characters in a row without a blank:
// such a run is wrapped anywhere, since Qt's search for a word boundary in it grows
// with the square of its length.
bool HasLongRun(const QString& text, int length);

// Puts a letter's whole text into a view or editor. Lines wrap at word
// boundaries; a text with a run too long for that wraps anywhere.
void SetLetterText(QPlainTextEdit* view, const QString& text);

// What the mail tab's preview lays out of a letter: at most PreviewLineChars of
// each line and PreviewChars in all, each cut marked with "…". The viewer shows
// the whole letter.
QString PreviewText(const QString& text);
constexpr int PreviewLineChars = 2000;
constexpr int PreviewChars = 32 * 1024;
