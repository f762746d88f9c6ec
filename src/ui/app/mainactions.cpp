/*
 * Creates the main window's actions and applies its two enabling rules. Create makes every action
 * through one helper that sets the caption, tips, shortcut and window-wide shortcut context. It
 * then fixes the tips of captions that carry accelerators and sets the icons. UserActionsUpdate
 * and ThreadActionUpdate are called later with the login and worker state to enable or disable
 * their groups.
 */
#include "ui/app/mainactions.h"

#include "ui/common/qtext.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QStyle>
#include <QWidget>

namespace {

// Looks the name up in the desktop icon theme and falls back to the current style's standard
// pixmap when the theme has no such icon.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

} // namespace

void TMainActions::Create(QWidget* window) {
    // Every action is owned by window and added to it. With Qt::WindowShortcut its key works
    // anywhere in that window, even when the action sits in no visible menu. The tip and status
    // tip use hint when one is given, else the caption.
    auto make = [window](QAction*& action, const char* name, const char* caption, const QKeySequence& shortcut = {},
                         const char* hint = nullptr) {
        action = new QAction(Ru(caption), window);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        const QString tip = Ru(hint ? hint : caption);
        action->setToolTip(tip);
        action->setStatusTip(tip);
        window->addAction(action);
    };
    make(NewPostAction, "ANewPost", "Новая запись", QKeySequence(Qt::CTRL | Qt::Key_Insert));
    make(SendPostsAction, "ASendPost", "Перенести в дневник");
    make(CheckMessagesAction, "ACheckMessages", "Проверить новые сообщения", QKeySequence(Qt::Key_F5));
    make(OpenJournalAction, "AOpenJournal", "Перейти к дневнику");
    make(SettingsAction, "ASettings", "Настройки");
    make(ReadAllFriendsAction, "AFOpenLink", "Читать все записи");
    make(MarkFriendsReadAction, "AFReset", "Пометить все как прочитанное");
    // Here hint differs from the caption: the action reads "Очистить" while its tips read
    // "Очистить список".
    make(ClearCommentsAction, "ACommentsClear", "Очистить", {}, "Очистить список");
    make(Mail.KMLetterNew, "KMLetterNew", "Написать письмо");
    make(Mail.KMContacts, "KMContacts", "Контакт-лист");
    make(Mail.KMSendAll, "KMSendAll", "Отправить все письма");
    make(Mail.KMCheck, "KMCheck", "Проверить почту");
    make(Mail.KMLetterDelete, "KMLetterDelete", "Удалить", QKeySequence(Qt::Key_Delete));
    make(Mail.KMLetterMarkRead, "KMLetterMarkRead", "Пометить как прочитанное", QKeySequence(Qt::CTRL | Qt::Key_M));
    make(Mail.KMLetterSelectAll, "KMLetterSelectAll", "Выделить все", QKeySequence(Qt::CTRL | Qt::Key_A));
    make(Mail.KMLetterAnswerAction, "KMLetterAnswerAction", "Ответить", QKeySequence(Qt::CTRL | Qt::Key_R));
    make(Mail.KMLetterOpen, "KMLetterOpen", "Открыть", QKeySequence(Qt::Key_Return));
    // Menus show the first key: "Enter", as the key is labelled, not "Return".
    Mail.KMLetterOpen->setShortcuts({QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)});
    // Ctrl+F is the search's, as everywhere else on the desktop.
    make(Mail.KMLetterForward, "KMLetterForward", "Перенаправить", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    make(ExitAction, "NExit", "В&ыход");
    make(OpenWindowAction, "NOpen", "&Открыть");
    make(AddUserAction, "NAddUser", "Новый пользователь...");
    make(HelpAction, "NHelp", "Как работать с дневниками", QKeySequence(Qt::Key_F1));
    make(AboutAction, "N5", "О программе...");
    // A "&" in a caption marks the menu accelerator; the tip shows the plain text.
    ExitAction->setToolTip(Ru("Выход"));
    OpenWindowAction->setToolTip(Ru("Открыть"));

    // The actions not given an icon here keep none: ReadAllFriendsAction, MarkFriendsReadAction,
    // ClearCommentsAction, KMLetterMarkRead, KMLetterSelectAll, KMLetterOpen and OpenWindowAction.
    NewPostAction->setIcon(ThemeIcon("document-new", QStyle::SP_FileIcon));
    SendPostsAction->setIcon(ThemeIcon("mail-send", QStyle::SP_ArrowRight));
    CheckMessagesAction->setIcon(ThemeIcon("view-refresh", QStyle::SP_BrowserReload));
    OpenJournalAction->setIcon(ThemeIcon("internet-web-browser", QStyle::SP_DirLinkIcon));
    SettingsAction->setIcon(ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView));
    Mail.KMCheck->setIcon(ThemeIcon("mail-receive", QStyle::SP_BrowserReload));
    Mail.KMSendAll->setIcon(ThemeIcon("mail-send", QStyle::SP_ArrowRight));
    Mail.KMLetterNew->setIcon(ThemeIcon("mail-message-new", QStyle::SP_FileIcon));
    Mail.KMLetterAnswerAction->setIcon(ThemeIcon("mail-reply-sender", QStyle::SP_ArrowBack));
    Mail.KMLetterForward->setIcon(ThemeIcon("mail-forward", QStyle::SP_ArrowForward));
    Mail.KMLetterDelete->setIcon(ThemeIcon("edit-delete", QStyle::SP_TrashIcon));
    Mail.KMContacts->setIcon(ThemeIcon("x-office-address-book", QStyle::SP_DirHomeIcon));
    ExitAction->setIcon(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton));
    HelpAction->setIcon(ThemeIcon("help-contents", QStyle::SP_DialogHelpButton));
    AboutAction->setIcon(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation));
    AddUserAction->setIcon(ThemeIcon("list-add-user", QStyle::SP_FileDialogNewFolder));
}

void TMainActions::UserActionsUpdate(bool loggedIn) {
    // These seven actions follow only the login; running workers do not affect them. Create must
    // have run first, since the list holds the pointers it sets.
    for (QAction* action : {NewPostAction, OpenJournalAction, ReadAllFriendsAction, MarkFriendsReadAction,
                            ClearCommentsAction, Mail.KMLetterNew, Mail.KMContacts})
        action->setEnabled(loggedIn);
}

void TMainActions::ThreadActionUpdate(bool loggedIn, int runningThreads) {
    // Both conditions must hold. Logged in with one worker running gives false, and so does logged
    // out with none running.
    const bool idle = loggedIn && runningThreads == 0;
    for (QAction* action : {SendPostsAction, CheckMessagesAction, SettingsAction, Mail.KMSendAll, Mail.KMCheck})
        action->setEnabled(idle);
}
