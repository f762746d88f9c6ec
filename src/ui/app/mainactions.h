#pragma once

#include "ui/mail/kmailwin.h"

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
    // and the mail tab's KMLetterNew, KMContacts (in Mail)
    // The idle rule: enabled while somebody is logged in and no worker runs.
    QAction* SendPostsAction = nullptr;     // ASendPost
    QAction* CheckMessagesAction = nullptr; // ACheckMessages, F5
    QAction* SettingsAction = nullptr;      // ASettings
    // and the mail tab's KMSendAll, KMCheck (in Mail)
    // The ten mail commands, by the names the mail tab knows them: the letter
    // commands (KMLetterDelete Del, KMLetterMarkRead Ctrl+M, KMLetterSelectAll
    // Ctrl+A, KMLetterAnswerAction Ctrl+R, KMLetterOpen Enter, KMLetterForward
    // Ctrl+Shift+F) follow the chosen letter (the mail tab's own rules).
    TMailActions Mail;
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
