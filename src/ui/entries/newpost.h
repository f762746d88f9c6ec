#pragma once

#include "core/entries/post.h"

#include <QDialog>
#include <QString>
#include <QTextEdit>
#include <functional>

class Host;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextDocument;
class QToolButton;
class TMyParams;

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

// The entry text editor: refuses typing and pasting beyond MaxLength characters
// (counted as EditorLength does) and pastes only text with bold, italic and
// underline, which is all an entry can keep.
class TRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent = nullptr);

    int MaxLength = 10000;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // How many more characters fit, with the selection replaced.
    int Room() const;
};

// The modal window in which an entry is written or changed. It changes the
// store only in ApplyClick and DeleteClick and tells the main window through
// host's posts.
class TWinNewPost : public QDialog {
    Q_OBJECT
public:
    // A new entry; CurrentMusic is filled from the player.
    TWinNewPost(QWidget* owner, TPostList& posts, const TMyParams& params, Host& host);
    // A stored entry at position (the player is not asked).
    TWinNewPost(QWidget* owner, TPostList& posts, TPostList::iterator position, const TMyParams& params, Host& host);

    static constexpr int MaxTextLength = 10000;
    static constexpr int MaxTitleLength = 200;
    // Where the new-entry window and "Определить" take the current music from;
    // GetCurrentMusic unless a test replaces it.
    static std::function<QString()> MusicSource;

    bool EditMode = false;
    TPostList::iterator PostPosition;

    // The form.
    QLineEdit* Title;
    QToolButton* BtnBold;
    QToolButton* BtnItalic;
    QToolButton* BtnUnderline;
    TRichEdit* Editor;
    QCheckBox* AttachFile;
    QLineEdit* AttachName;
    QPushButton* Browse;
    QLineEdit* CurrentMusic;
    QPushButton* DetectMusic;
    QCheckBox* Private;
    QCheckBox* NoComments;
    QCheckBox* SendImmediately;
    QCheckBox* NotSend;
    QLabel* TextSize;
    QPushButton* Delete;
    QPushButton* Button2;
    QPushButton* Apply;
    QMenu* EditMenu;
    QAction* CutAct;
    QAction* CopyAct;
    QAction* PasteAct;
    QAction* DeleteAct;
    QAction* SelectAllAct;

    static const char* const AttachFilter;

    // The editor's content as coded text (windows-1251).
    std::string EditorToCodes() const;
    // Fills the editor from coded text (windows-1251); the caret goes to the start.
    void CodesToEditor(const std::string& codes);

    // Event handlers of the form.
    void ApplyClick();
    void DeleteClick();
    void TextChange();
    void EditorSelectionChange();
    void BtnBoldClick();
    void BtnItalicClick();
    void BtnUnderlineClick();
    void AttachFileClick();
    void BrowseClick();
    void DetectMusicClick();
    void EditorActionsUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TWinNewPost(QWidget* owner, TPostList& posts, const TMyParams& params, Host& host, bool editMode);
    void BuildForm();
    void ApplyStyle(QToolButton* button, const std::function<void(QTextCharFormat&, bool)>& set);
    // Writes the form into the store; raises what Save raises.
    void Store();

    TPostList& Posts;
    const TMyParams& Params;
    Host& TheHost;
};
