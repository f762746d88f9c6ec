/*
 * Writes an edited field back while keeping the stored bytes when the field was left as it was
 * shown. Each helper converts the stored value the way it was shown and compares the result with
 * what the field holds now. When the two match it returns the stored bytes, and otherwise it
 * converts the shown text. ShowStoredTitle widens a line edit's limit so that a long stored title
 * fits.
 */
#include "ui/entries/keptfields.h"

#include "ui/common/qpath.h"
#include "ui/common/qtext.h"
#include "ui/entries/entrycodes.h"

#include <QLineEdit>
#include <QTextDocument>
#include <algorithm>

std::string KeptText(const QString& shown, const std::string& stored) {
    return shown == ToQt(stored) ? stored : FromQt(shown);
}

std::string KeptPath(const QString& shown, const std::string& stored) {
    return shown == PathToQt(stored) ? stored : PathFromQt(shown);
}

// Both sides are rendered to codes the same way before they are compared, so stored codes that
// differ only in letter case or in the order of codes still count as unchanged.
std::string KeptCodes(const QTextDocument& document, const std::string& stored) {
    const QString now = EditorToCodes(document);
    QTextDocument original;
    CodesToEditor(original, ToQt(stored));
    return now == EditorToCodes(original) ? stored : FromQt(now);
}

void ShowStoredTitle(QLineEdit& field, const std::string& title, int limit) {
    const QString text = ToQt(title);
    field.setMaxLength(std::max(limit, static_cast<int>(text.size())));
    field.setText(text);
    // Each edit resets the limit to the larger of limit and the current length. With limit 50 and
    // an 80-character title, deleting 5 characters makes 75 the new maximum.
    QObject::connect(&field, &QLineEdit::textEdited, &field,
                     [&field, limit] { field.setMaxLength(std::max(limit, static_cast<int>(field.text().size()))); });
}
