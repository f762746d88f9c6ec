#pragma once

#include "core/entries/entrylimits.h"

#include <QTextEdit>

// The entry text editor: refuses typing and pasting beyond MaxLength characters
// (counted as EditorLength does) and pastes only text with bold, italic and
// underline, which is all an entry can keep.
class TRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent = nullptr);

    int MaxLength = MaxEntryTextLength;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // How many more characters fit, with the selection replaced.
    int Room() const;
};
