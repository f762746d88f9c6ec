#pragma once

class QAction;
class QWidget;

// The main window's actions with their captions, hints, shortcuts and icons, and
// the two rules that enable them. Each keeps the form's designer name as its
// objectName (ANewPost, KMCheck, N5...), which is how tests find it.
struct TMainActions {
    // The user rule: enabled while somebody is logged in.
    QAction* NewPostAction = nullptr;         // ANewPost, Ctrl+Ins
    QAction* OpenJournalAction = nullptr;     // AOpenJournal
    QAction* ReadAllFriendsAction = nullptr;  // AFOpenLink
    QAction* MarkFriendsReadAction = nullptr; // AFReset
    QAction* ClearCommentsAction = nullptr;   // ACommentsClear
    QAction* NewLetterAction = nullptr;       // KMLetterNew
    QAction* ContactsAction = nullptr;        // KMContacts
    // The idle rule: enabled while somebody is logged in and no worker runs.
    QAction* SendPostsAction = nullptr;     // ASendPost
    QAction* CheckMessagesAction = nullptr; // ACheckMessages, F5
    QAction* SettingsAction = nullptr;      // ASettings
    QAction* SendLettersAction = nullptr;   // KMSendAll
    QAction* CheckMailAction = nullptr;     // KMCheck
    // The letter commands follow the chosen letter (the mail tab's own rules).
    QAction* DeleteLetterAction = nullptr;     // KMLetterDelete, Del
    QAction* MarkLetterReadAction = nullptr;   // KMLetterMarkRead, Ctrl+M
    QAction* SelectAllLettersAction = nullptr; // KMLetterSelectAll, Ctrl+A
    QAction* AnswerLetterAction = nullptr;     // KMLetterAnswerAction, Ctrl+R
    QAction* OpenLetterAction = nullptr;       // KMLetterOpen, Enter
    QAction* ForwardLetterAction = nullptr;    // KMLetterForward, Ctrl+F
    // Menu commands, always enabled.
    QAction* ExitAction = nullptr;       // NExit "В&ыход", main and tray menu
    QAction* OpenWindowAction = nullptr; // NOpen "&Открыть", tray menu
    QAction* AddUserAction = nullptr;    // NAddUser "Новый пользователь..."
    QAction* HelpAction = nullptr;       // NHelp, F1
    QAction* AboutAction = nullptr;      // N5 "О программе..."

    // Makes every action, owned by (and added to) window.
    void Create(QWidget* window);

    // The update handlers of the two rules.
    void UserActionsUpdate(bool loggedIn);
    void ThreadActionUpdate(bool loggedIn, int runningThreads);
};
