#pragma once

#include "core/entries/post.h"
#include "ui/common/takeover.h"

#include <QDialog>
#include <QString>
#include <functional>

class Host;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextDocument;
class QTextCharFormat;
class QToolButton;
class TRichEdit;
class TMyParams;
class TRecoveryKeeper;
struct TRecovery;

// The modal window in which an entry is written or changed. It changes the
// store only in ApplyClick and DeleteClick and tells the main window through
// host's posts.
class TWinNewPost : public QDialog, public ITakeOver {
    Q_OBJECT
public:
    // A new entry; CurrentMusic is filled from the player.
    TWinNewPost(QWidget* owner, TPostList& posts, const TMyParams& params, Host& host);
    // A stored entry at position (the player is not asked).
    TWinNewPost(QWidget* owner, TPostList& posts, TPostList::iterator position, const TMyParams& params, Host& host);

    // Where the new-entry window and "Определить" take the current music from;
    // GetCurrentMusic unless a test replaces it.
    static std::function<QString()> MusicSource;

    bool EditMode = false;
    TPostList::iterator PostPosition;

    static const char* const AttachFilter;

    // The editor's content as coded text (windows-1251).
    std::string EditorToCodes() const;
    // Fills the editor from coded text (windows-1251); the caret goes to the start.
    void CodesToEditor(const std::string& codes);

    // The program ends without asking: keeps what the window holds as "Готово"
    // would (a new entry is added, a stored one updated), asking nothing and
    // publishing nothing, and closes the window. A new window with neither title
    // nor text adds nothing; an empty text never replaces a stored one.
    void TakeOver();
    // Shows what a recovery file at path kept of an editor that never closed;
    // that file then stays until this window is done.
    void Restore(const TRecovery& content, const std::string& path);
    // The recovery file of this window; empty while none was written.
    std::string RecoveryPath() const;

    // Every close passes here (Готово, Удалить, Отмена, Esc, the close box).
    // Closing without storing asks first when anything was changed, or the
    // window was restored from a recovery file: Да stores as "Готово", Нет
    // drops the changes and the recovery file, Отмена stays in the editor.
    void done(int result) override;
    // The program ends and TakeOver could not store: the window closes asking
    // nothing and its recovery file, brought up to date, stays for the next start.
    void Abandon();
    void TakeOverSafely() override { TakeOver(); }
    void GiveUpSafely() override { Abandon(); }

    static constexpr const char* ModifiedText = "Запись была изменена. Сохранить её?";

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
    // Store failed: the recovery file is written now and kept.
    void KeepRecovery();
    // What the recovery file keeps: the form as Store would write it.
    TRecovery RecoverySnapshot() const;
    // From here on, every change of the form is kept in a recovery file.
    void WatchChanges();

    // The form; the designer names are the objectNames.
    QLineEdit* TitleEdit;            // Title
    QToolButton* BoldButton;         // BtnBold
    QToolButton* ItalicButton;       // BtnItalic
    QToolButton* UnderlineButton;    // BtnUnderline
    QLabel* CounterLabel;            // TextSize
    TRichEdit* TextEditor;           // Editor
    QCheckBox* AttachCheck;          // AttachFile
    QLineEdit* AttachNameEdit;       // AttachName
    QPushButton* BrowseButton;       // Browse
    QLineEdit* MusicEdit;            // CurrentMusic
    QPushButton* DetectMusicButton;  // DetectMusic
    QCheckBox* PrivateCheck;         // Private
    QCheckBox* NoCommentsCheck;      // NoComments
    QCheckBox* SendImmediatelyCheck; // SendImmediately
    QCheckBox* NotSendCheck;         // NotSend
    QPushButton* DeleteButton;       // Delete
    QPushButton* CancelButton;       // Button2
    QPushButton* ApplyButton;        // Apply
    QMenu* EditMenu;
    QAction* UndoAction;      // UndoAct
    QAction* RedoAction;      // RedoAct
    QAction* CutAction;       // CutAct
    QAction* CopyAction;      // CopyAct
    QAction* PasteAction;     // PasteAct
    QAction* DeleteAction;    // DeleteAct
    QAction* SelectAllAction; // SelectAllAct
    QLabel* RecoveryLine;     // a failed write of the recovery file

    TPostList& Posts;
    const TMyParams& Params;
    Host& TheHost;
    TRecoveryKeeper* Recovery;
    // Something was changed since the window opened (or it was restored).
    bool Touched = false;
    // Closing without the question: taken over, or an untouched new window.
    bool Leaving = false;
};
