#pragma once

#include "ui/common/qthost.h"

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TCheckThread;
class TCommentListView;
class TCommentsTab;
class TEntriesTab;
class TFriendListView;
class TFriendsTab;
class TGeneralParams;
class TKMailWin;
class TLogWin;
class TMyProgress;
class TNewsNotification;
class TParamsWin;
class TPostListView;
class TSendThread;
class TSplashWin;
class TTrayIcon;
class TUserSession;

// The main window: who is logged in, which workers run, the tray icon, the
// activity bar, the check timer, the window messages, the menus and closing.
class TZenkWin : public QMainWindow {
    Q_OBJECT
public:
    // Reads zenk.cfg and logs the last user in; a read error of zenk.cfg or of
    // that user's files goes on to the caller (start-up ends with it).
    explicit TZenkWin(QWidget* parent = nullptr);
    ~TZenkWin() override;

    static inline const char* const Caption = "Quorvel v.1";
    // Mouse messages of MSG_TRAY_NOTIFY (its wParam when posted through the host).
    enum : unsigned { WM_LBUTTONUP = 0x202, WM_RBUTTONUP = 0x205 };
    static constexpr int LogoutRetries = 22;

    // How long each splash text stays, in milliseconds. Set before construction.
    static int SplashPauseMs;

    // State, all on the main thread.
    bool ExitRequested = false;
    bool CheckRunning = false;
    bool LoggedIn = false;
    std::int32_t RunningThreads = 0;
    TMyProgress* ActivityBar = nullptr;
    TTrayIcon* TrayIcon = nullptr;

    // The form.
    QFrame* LogoPanel;
    QWidget* Shape1;
    QLabel* Image1;
    QLabel* Label4;
    QToolButton* Log;
    QTabWidget* PageControl1;
    QWidget* RecordsSheet;
    QWidget* FriendsSheet;
    QWidget* CommentsSheet;
    QWidget* KMailSheet;
    TPostListView* PostListBox;
    TFriendListView* FriendListBox;
    TCommentListView* CommentListBox;
    // The entries tab (RecordsSheet itself).
    TEntriesTab* EntriesTab;
    // The news tabs (FriendsSheet and CommentsSheet themselves).
    TFriendsTab* FriendsTab;
    TCommentsTab* CommentsTab;
    // The desktop notification sent with the tray's news signal.
    TNewsNotification* NewsNotification = nullptr;
    TKMailWin* KMailView = nullptr; // the mail tab's view, the page KMailSheet
    QWidget* Panel1;
    QPushButton* NewPost;
    QPushButton* ButtonSend;
    QTimer* CheckTimer;
    QTimer* KMReadTimer;
    QMenu* TrayMenu;
    QMenu* ChangeUserMenu; // "Сменить пользователя"
    QMenu* DeleteUserMenu; // "Удалить пользователя"

    // Actions. The user rule: enabled while LoggedIn; the idle rule: while LoggedIn
    // and RunningThreads is 0.
    QAction* ANewPost;
    QAction* ASendPost;
    QAction* ACheckMessages;
    QAction* AOpenJournal;
    QAction* ASettings;
    QAction* AFOpenLink;
    QAction* AFReset;
    QAction* ACommentsClear;
    QAction* KMLetterNew;
    QAction* KMContacts;
    QAction* KMSendAll;
    QAction* KMCheck;
    QAction* KMLetterDelete;
    QAction* KMLetterMarkRead;
    QAction* KMLetterSelectAll;
    QAction* KMLetterAnswerAction;
    QAction* KMLetterOpen;
    QAction* KMLetterForward;
    // Menu commands.
    QAction* NExit;    // "В&ыход", main menu and tray menu
    QAction* NOpen;    // "&Открыть", tray menu
    QAction* NAddUser; // "Новый пользователь..."
    QAction* NHelp;    // "Как работать с дневниками"
    QAction* N5;       // "О программе..."

    QtHost& Host() { return *TheHost; }
    TUserSession& Session() { return *TheSession; }

    // Users. LogIn: true when login is logged in afterwards. LogOut: false while
    // worker threads run; a failed save raises and keeps the user logged in.
    bool LogIn(const std::string& login);
    bool LogOut();
    void BuildUsersMenu();
    // Actions, users menu and every tab for who is logged in now (or nobody).
    void ShowSession();
    void ChangeCurrentUser(const std::string& login);
    void DeleteUser(const std::string& login);
    void NAddUserClick();

    // The news check.
    void StartCheck(std::uint8_t kinds);
    void ArmCheckTimer();
    void CheckTimerTimer();
    bool NotifyNews();
    // Answers IsOnline for StartCheck; tests replace it.
    std::function<bool()> OnlineProbe;

    // Worker bookkeeping of the idle rule.
    void ThreadStarted();
    void ThreadEnded();
    // Applies the user and idle rules to the actions.
    void UpdateActions();

    // The window messages, dispatched from the host's posts.
    void Dispatch(unsigned message, std::intptr_t wParam);
    void TrayNotify(unsigned mouseMessage);
    void RefreshPosts();
    void FillCommentList();
    void FillFriendList();
    void RefreshMail();
    void SendPosts(std::intptr_t postId);
    // The publishing thread has ended.
    void SendPostsDone();
    // "Новая запись": the editor for a new entry.
    void NewPostClick();
    void SendLetters(std::intptr_t letter);

    void OpenLink(const QString& address);
    // ServiceBaseAddress() + path (https for an https service).
    static QString ServiceAddress(const QString& path = QString());

    // The tray.
    // Goes to the tray when a user is logged in and wants it; false when it did not.
    bool AppMinimize();
    void RestoreFromTray();
    void NOpenClick();
    // The program was started with -minimize.
    void StartMinimized();
    // A second start asked this one to come to the front.
    void ShowFromOtherInstance();

    // Closing.
    void NExitClick();
    // True when the window may close; asks the close dialog and logs out.
    bool FormCloseQuery();
    // Stores the placement and writes zenk.cfg; runs once.
    void FormDestroy();
    // The desktop session ends or the process got SIGTERM: log out, save and
    // close like "В&ыход", asking nothing.
    void EndSession();
    // Pause between the logout attempts of closing, in milliseconds.
    int RetryDelayMs = 500;

    // Commands.
    void SettingClick();
    void ACheckMessagesExecute();
    void OpenJournalClick();
    void ButtonSendClick();
    void HelpClick();
    void N5Click();
    void Label4Click();
    void ButtonLogClick();
    void CommentListClearClick();
    // The friends tab: a click on a friend's name, "Пометить все как прочитанное",
    // "Читать все записи".
    void OpenFriendJournal(std::int32_t friendId);
    void ResetFriendsClick();
    void OpenFriendsLinkClick();

signals:
    // The window has closed for good (closing allowed, zenk.cfg written).
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void BuildActions();
    void BuildMenus();
    QWidget* BuildSheet(const char* name, QListWidget*& list, const char* listName,
                        std::initializer_list<QAction*> buttons);
    void ApplyPlacement();
    std::unique_ptr<TSplashWin> ShowSplash(const QString& text);
    void Pause(int ms);
    // The logout of closing, with its retries; true when closing may go on.
    bool LogOutForClose(bool ask);
    void CheckFinished();
    void ShowMessage(const std::string& text, const std::string& caption, int icon);
    void ShowError(const QString& text);

    std::unique_ptr<TGeneralParams> General;
    std::unique_ptr<QtHost> TheHost;
    std::unique_ptr<TUserSession> TheSession;
    std::unique_ptr<TCheckThread> CheckThread;
    std::unique_ptr<TSendThread> SendThread;
    bool Closing = false;
    bool Destroyed = false;
    bool InSession = false;
};

// The program-wide windows, set at start-up (ParamsWin while the dialog is open).
extern TZenkWin* ZenkWin;
extern TLogWin* LogWin;
extern TParamsWin* ParamsWin;
