#pragma once

#include "ui/common/tab.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Host;
class QAction;
class QBoxLayout;
class QCheckBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class TKMailLetterWin;
class QSplitter;
class QTableView;
class TSendMarks;
class TSearchField;
class TSearchQuery;
class QTimer;
class QToolButton;
class TActionKeyPreview;
class TActivityBar;
class TLetterSender;
class TWorkerCount;
class TWorkerRun;
class TKMailBox;
class TKMailSaveThread;
class TLetterList;
class TLetterListModel;
class TMailBoxModel;
class TMyParams;
struct TConnectionSettings;
struct TLetter;
struct TRecoveryFile;

// What the mail tab needs of the main window.
class TKMailContext : public TTabContext {
public:
    // The logged-in user's store; asked for only while LoggedIn.
    virtual TKMailBox& MailBox() = 0;
    // A news check the user asked for ("Проверить почту").
    virtual void StartCheck(std::uint8_t kinds) = 0;
};

// The main window's mail actions (captions and shortcuts are the window's); the
// mail tab runs them and keeps the letter commands' enabled state.
struct TMailActions {
    QAction* KMCheck = nullptr;
    QAction* KMSendAll = nullptr;
    QAction* KMLetterNew = nullptr;
    QAction* KMContacts = nullptr;
    QAction* KMLetterOpen = nullptr;
    QAction* KMLetterAnswerAction = nullptr;
    QAction* KMLetterForward = nullptr;
    QAction* KMLetterDelete = nullptr;
    QAction* KMLetterMarkRead = nullptr;
    QAction* KMLetterSelectAll = nullptr;
};

// The mail tab ("Zimlo"): the four folders, the letters of the chosen one newest
// first, a preview, and every mail command; it marks letters read after the read
// interval and hands letters to sending.
class TKMailWin final : public TTab {
    Q_OBJECT
public:
    TKMailWin(std::unique_ptr<TKMailContext> context, const TMailActions& actions, QWidget* parent = nullptr);
    ~TKMailWin() override;

    TKMailContext& Context() { return *TheContext; }

    // The read interval's timer (KMReadTimer), which the main window sets from
    // KMReadInterval and stops at logout.
    QTimer* ReadTimer() const { return LetterReadTimer; }
    // The letter the read timer will mark read; only compared, never read through.
    const TLetter* PendingReadLetter() const { return PendingRead; }

    // The tab's side of the window: MSG_SEND_LETTERS (one letter of Outbox, or 0
    // for all of them) and MSG_MAIL_CHANGED; the letter editor of a recovery file
    // (on the Outbox letter it was editing when that is still there, else on a new
    // letter; false when the mail store is busy); the sending run and the saves
    // of what the editor stored. The caption is "Zimlo" or "Zimlo - N", with
    // news while Inbox has unread letters.
    void Rebuild() override;
    QString Caption() const override { return CaptionText; }
    bool HasNews() const override { return ImageIndex == 1; }
    bool Dispatch(unsigned message, std::intptr_t wParam) override;
    bool RestoreEditor(const TRecoveryFile& file) override;
    bool Busy() const override;
    void WaitForWorker() override;
    void UpdateCommands() override;

private:
    // Handlers, reached by the actions, the lists and the read timer.
    void KMailBoxesClick();
    void KMailLettersClick();
    void KMReadTimerTimer();
    void KMailLettersMouseDown(const QPoint& pos);
    void KMCheckExecute();
    void KMSendAllExecute();
    void KMLetterNewExecute();
    void KMLetterAnswerActionExecute();
    void KMLetterForwardExecute();
    void KMLetterOpenExecute();
    void DeleteLetterExecute();
    void KMLetterMarkReadExecute();
    void SelectAllExecute();
    void KMContactsExecute();
    void ReplyLetter(const TLetter& original);
    void ForwardLetter(const TLetter& original);

    // Sets the caption and image from Inbox's unread count.
    void UpdateMailCaption();
    // MSG_SEND_LETTERS: letter is one letter of Outbox, or 0 for all of them;
    // a run for all of them waits for a save that runs.
    void SendLetters(std::intptr_t letter);
    // The letter of the first selected row; null when none is selected.
    TLetter* CurrentLetter() const;
    // Chooses folder row (0 Inbox, 1 Outbox, 2 Sent, 3 Deleted) as a click does.
    void SelectFolder(int row);
    // The selected rows, from the top.
    std::vector<int> SelectedRows() const;
    void BuildForm();
    void ConnectActions();
    void ShowPreview(const TLetter* letter);
    void RepaintLists();
    // The two ways of opening a letter: a letter of Outbox goes back into the
    // letter editor; any other is shown in the viewer, whose choice (delete,
    // reply, forward) is then carried out. row is the letter's row.
    void EditOutgoing(TLetter* letter, const TRecoveryFile* restored = nullptr);
    void ShowLetter(TLetter* letter, int row);
    // Runs the letter editor for a new letter (prepared or none) and stores it.
    void WriteLetter(const TLetter* prepared, const TRecoveryFile* restored = nullptr);
    // Puts letter into Outbox and hands it to sending unless it is saved only;
    // returns the stored copy.
    TLetter* StoreOutgoing(TLetter letter);
    // Has kmail.bin written with letter, which editor handed over, on a worker
    // (after the saves already asked for): only once it is on disk does the
    // editor's recovery file go and the letter go to sending (unless it is
    // saved only). A failed write keeps the file and shows its error.
    void SaveEdited(TKMailLetterWin& editor, TLetter* letter);
    // Starts the save of the letters handed over, unless one runs.
    // again: even with no letter handed over (a failed save tried again).
    void StartSave(bool again = false);
    bool AnyUnsaved();
    void SaveDone(const TKMailSaveThread& save);
    // Deletes letters of folder: moves them to Deleted unless they are there.
    void DeleteLetters(TLetterList& folder, const std::vector<TLetter*>& letters);
    void SelectRow(int row);
    bool Alive() const;

    // The search: the field and "Во всех папках" in the tool row, the list
    // filtered by them, the folds of the letters made ready after login.
    void BuildSearch(QBoxLayout* tools);
    void SearchChanged();
    // Shows the letters of folder row: all of them, or what the search finds
    // there (or in every folder).
    void ShowFolderLetters(int row);
    // The indices of folder's letters that match the query; narrows the last
    // search of that folder when it can.
    std::vector<int> Matches(int row);
    void ForgetMatches();
    void WarmFolds();

    std::unique_ptr<TKMailContext> TheContext;
    TMailActions Actions;
    std::unique_ptr<TLetterSender> Sender;

    // A letter the editor handed over, until kmail.bin holds it. Letter is only
    // compared (with its Time) until it is found in Outbox again.
    struct TEditedLetter {
        const TLetter* Letter = nullptr;
        double Time = 0;
        std::string Recovery; // the editor's recovery file; empty when none
    };
    std::unique_ptr<TWorkerRun> SaveRun;
    std::vector<TEditedLetter> Saving; // in the save that runs
    std::vector<TEditedLetter> ToSave; // for the next one
    bool SendAllWaits = false;         // "Отправить все письма" until the saves have ended

    // The form; the designer names are the objectNames.
    QListView* FolderList; // KMailBoxes
    TMailBoxModel* BoxModel;
    QTableView* LetterTable;   // KMailLetters
    QHeaderView* ColumnHeader; // HeaderControl1
    TLetterListModel* LetterModel;
    QLineEdit* PreviewTo;        // KMTo
    QLineEdit* PreviewFrom;      // KMFrom
    QLineEdit* PreviewTitle;     // KMTitle
    QPlainTextEdit* PreviewText; // KMailLetter
    QTimer* LetterReadTimer;     // KMReadTimer: single shot, KMReadInterval seconds
    QMenu* LetterMenu;           // KMPopup
    QSplitter* FolderSplitter;   // Splitter1: folders | letters
    QSplitter* PreviewSplitter;  // Splitter2: top part | preview
    QToolButton* ContactsButton; // KMContactsButton
    TActionKeyPreview* KeyPreview;
    TSearchField* SearchField; // SearchField
    QCheckBox* AllFoldersBox;  // SearchAllFolders
    QTimer* FoldTimer;         // folds letters for the search, a slice per event loop turn

    // A folder's last search: its matches, valid while no letter left the folder.
    struct TFolderMatches {
        const TLetterList* Folder = nullptr;
        std::uint64_t Generation = 0;
        int Count = 0; // letters of the folder then; those after are unchecked
        std::unique_ptr<TSearchQuery> Query;
        std::vector<int> Indices;
    };
    std::vector<TFolderMatches> LastMatches;

    const TLetter* PendingRead = nullptr;
    QString CaptionText;
    int ImageIndex = 0;
    // Selection changes made by the tab itself do not count as the user's clicks.
    bool Selecting = false;
};
