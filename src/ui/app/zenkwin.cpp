#include "ui/app/zenkwin.h"

#include "core/entries/post.h"
#include "core/entries/sendthread.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/net/http.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/news/notify.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "ui/app/about.h"
#include "ui/app/adduser.h"
#include "ui/app/closedlg.h"
#include "ui/app/log.h"
#include "ui/app/splash.h"
#include "ui/app/userlogin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/entries/entriestab.h"
#include "ui/entries/postlistview.h"
#include "ui/friends/friendstab.h"
#include "ui/mail/kmailwin.h"
#include "ui/mail/windowmailcontext.h"
#include "ui/news/commentstab.h"
#include "ui/news/notification.h"
#include "ui/settings/paramswin.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/progressbar.h"
#include "ui/widgets/trayicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <climits>
#include <cstdio>

TZenkWin* ZenkWin = nullptr;
TLogWin* LogWin = nullptr;
TParamsWin* ParamsWin = nullptr;

int TZenkWin::SplashPauseMs = 1000;

namespace {

constexpr int kDefaultWidth = 598;
constexpr int kDefaultHeight = 476;

// The tab images: 7 x 10, index 0 plain (empty), index 1 marks a tab with news.
QIcon TabImage(bool news) {
    QPixmap pixmap(7, 10);
    pixmap.fill(Qt::transparent);
    if (news) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(214, 92, 32));
        painter.drawEllipse(QRectF(0.5, 2.0, 6.0, 6.0));
    }
    return QIcon(pixmap);
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// The news check with its tray side: the eye blinks while it runs.
class TWindowCheckThread : public TCheckThread {
public:
    TWindowCheckThread(TZenkWin& window, TMyParams& params, TCommentList& comments, TKMailBox& box, std::uint8_t kinds,
                       TConnectionSettings connection)
        : TCheckThread(window.Host(), params, comments, box, kinds, std::move(connection))
        , Window(window) {}

protected:
    void StartWork() override {
        TTrayIcon& tray = *Window.TrayIcon;
        tray.NewAnimation();
        tray.AddFrameFromResource(IconEyeOpen, 1000);
        tray.AddFrameFromResource(IconEyeClosed, 150);
        tray.AddFrameFromResource(IconEyeOpen, 300);
        tray.AddFrameFromResource(IconEyeClosed, 150);
        tray.StartAnimation(-1);
        tray.SetTip(Ru("Проверка комментариев"));
        TCheckThread::StartWork();
    }

    void FinishWork() override {
        TTrayIcon& tray = *Window.TrayIcon;
        tray.ClearAnimation();
        tray.SetIcon(SmallIcon());
        tray.SetTip(QString::fromLatin1(TZenkWin::Caption));
        TCheckThread::FinishWork();
    }

private:
    TZenkWin& Window;
};

} // namespace

TZenkWin::TZenkWin(QWidget* parent)
    : QMainWindow(parent)
    , OnlineProbe(IsOnline) {
    setObjectName("ZenkWin");
    TheHost = std::make_unique<QtHost>();
    TheHost->SetDialogParent(this);
    TheHost->SetPostHandler([this](unsigned message, std::intptr_t wParam) { Dispatch(message, wParam); });

    BuildActions();
    BuildForm();
    BuildMenus();

    General = std::make_unique<TGeneralParams>();
    GeneralParams = General.get();
    TheSession = std::make_unique<TUserSession>(*General, [this](const std::string& text, const std::string& caption,
                                                                 TMsgIcon icon) { ShowMessage(text, caption, icon); });

    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setWindowIcon(AppIcon());
    setWindowIcon(AppIcon());
    TrayIcon = new TTrayIcon(this, 1046);
    TrayIcon->SetContextMenu(TrayMenu);
    TrayIcon->NewsKind = 0;
    connect(TrayIcon, &TTrayIcon::Clicked, this, [this] { TrayNotify(WM_LBUTTONUP); });
    // A click on the desktop notification of news does what a click on the tray icon does.
    NewsNotification = new TNewsNotification(this);
    connect(NewsNotification, &TNewsNotification::Activated, this, [this] { TrayNotify(WM_LBUTTONUP); });
    connect(TrayIcon, &TTrayIcon::ContextMenuRequested, this, [this](QPoint pos) {
        raise();
        TrayMenu->popup(pos);
    });
    setWindowTitle(QString::fromLatin1(Caption));

    ActivityBar = new TMyProgress(LogoPanel);
    ActivityBar->setObjectName("ActivityBar");
    ActivityBar->setGeometry(64, 36, 158, 2);
    ActivityBar->hide();

    ApplyPlacement();
    Log->hide();
    LoggedIn = false;
    RunningThreads = 0;
    UpdateActions();

    // The last user open in quorvel-cli at this moment is no reason to end the
    // program: say so and start with nobody logged in.
    if (!General->LastUser.empty()) {
        try {
            LogIn(General->LastUser);
        } catch (const EProfileInUse& e) {
            Dialogs::MessageBox(this, ToQt(e.what()), Ru("Ошибка"), QMessageBox::Critical);
        }
    }
    BuildUsersMenu();
}

TZenkWin::~TZenkWin() {
    // Closing waits for the workers; should one still run (the window destroyed
    // without closing), serve its synchronized calls until its termination
    // handler has run, before the objects it uses go away.
    while (CheckThread || SendThread || (KMailView && KMailView->SendingRunning()))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (GeneralParams == General.get())
        GeneralParams = nullptr;
    if (ZenkWin == this)
        ZenkWin = nullptr;
}

// ---------------------------------------------------------------- the form

void TZenkWin::BuildActions() {
    auto make = [this](QAction*& action, const char* name, const char* caption, const QKeySequence& shortcut = {},
                       const char* hint = nullptr) {
        action = new QAction(Ru(caption), this);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        const QString tip = Ru(hint ? hint : caption);
        action->setToolTip(tip);
        action->setStatusTip(tip);
        addAction(action);
    };
    make(ANewPost, "ANewPost", "Новая запись", QKeySequence(Qt::CTRL | Qt::Key_Insert));
    make(ASendPost, "ASendPost", "Перенести в дневник");
    make(ACheckMessages, "ACheckMessages", "Проверить новые сообщения", QKeySequence(Qt::Key_F5));
    make(AOpenJournal, "AOpenJournal", "Перейти к дневнику");
    make(ASettings, "ASettings", "Настройки");
    make(AFOpenLink, "AFOpenLink", "Читать все записи");
    make(AFReset, "AFReset", "Пометить все как прочитанное");
    make(ACommentsClear, "ACommentsClear", "Очистить", {}, "Очистить список");
    make(KMLetterNew, "KMLetterNew", "Написать письмо");
    make(KMContacts, "KMContacts", "Контакт-лист");
    make(KMSendAll, "KMSendAll", "Отправить все письма");
    make(KMCheck, "KMCheck", "Проверить почту");
    make(KMLetterDelete, "KMLetterDelete", "Удалить", QKeySequence(Qt::Key_Delete));
    make(KMLetterMarkRead, "KMLetterMarkRead", "Пометить как прочитанное", QKeySequence(Qt::CTRL | Qt::Key_M));
    make(KMLetterSelectAll, "KMLetterSelectAll", "Выделить все", QKeySequence(Qt::CTRL | Qt::Key_A));
    make(KMLetterAnswerAction, "KMLetterAnswerAction", "Ответить", QKeySequence(Qt::CTRL | Qt::Key_R));
    make(KMLetterOpen, "KMLetterOpen", "Открыть", QKeySequence(Qt::Key_Return));
    make(KMLetterForward, "KMLetterForward", "Перенаправить", QKeySequence(Qt::CTRL | Qt::Key_F));
    make(NExit, "NExit", "В&ыход");
    make(NOpen, "NOpen", "&Открыть");
    make(NAddUser, "NAddUser", "Новый пользователь...");
    make(NHelp, "NHelp", "Как работать с дневниками", QKeySequence(Qt::Key_F1));
    make(N5, "N5", "О программе...");
    // A "&" in a caption marks the menu accelerator; the tip shows the plain text.
    NExit->setToolTip(Ru("Выход"));
    NOpen->setToolTip(Ru("Открыть"));

    ANewPost->setIcon(ThemeIcon("document-new", QStyle::SP_FileIcon));
    ASendPost->setIcon(ThemeIcon("mail-send", QStyle::SP_ArrowRight));
    ACheckMessages->setIcon(ThemeIcon("view-refresh", QStyle::SP_BrowserReload));
    AOpenJournal->setIcon(ThemeIcon("internet-web-browser", QStyle::SP_DirLinkIcon));
    ASettings->setIcon(ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView));
    KMCheck->setIcon(ThemeIcon("mail-receive", QStyle::SP_BrowserReload));
    KMSendAll->setIcon(ThemeIcon("mail-send", QStyle::SP_ArrowRight));
    KMLetterNew->setIcon(ThemeIcon("mail-message-new", QStyle::SP_FileIcon));
    KMLetterAnswerAction->setIcon(ThemeIcon("mail-reply-sender", QStyle::SP_ArrowBack));
    KMLetterForward->setIcon(ThemeIcon("mail-forward", QStyle::SP_ArrowForward));
    KMLetterDelete->setIcon(ThemeIcon("edit-delete", QStyle::SP_TrashIcon));
    KMContacts->setIcon(ThemeIcon("x-office-address-book", QStyle::SP_DirHomeIcon));
    NExit->setIcon(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton));
    NHelp->setIcon(ThemeIcon("help-contents", QStyle::SP_DialogHelpButton));
    N5->setIcon(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation));
    NAddUser->setIcon(ThemeIcon("list-add-user", QStyle::SP_FileDialogNewFolder));

    connect(ASendPost, &QAction::triggered, this, [this] { QtHost::Guarded(this, [this] { ButtonSendClick(); }); });
    connect(ANewPost, &QAction::triggered, this, [this] { QtHost::Guarded(this, [this] { NewPostClick(); }); });
    connect(ACheckMessages, &QAction::triggered, this,
            [this] { QtHost::Guarded(this, [this] { ACheckMessagesExecute(); }); });
    connect(AOpenJournal, &QAction::triggered, this, [this] { OpenJournalClick(); });
    connect(ASettings, &QAction::triggered, this, [this] { QtHost::Guarded(this, [this] { SettingClick(); }); });
    connect(ACommentsClear, &QAction::triggered, this, [this] { CommentListClearClick(); });
    connect(AFReset, &QAction::triggered, this, &TZenkWin::ResetFriendsClick);
    connect(AFOpenLink, &QAction::triggered, this, &TZenkWin::OpenFriendsLinkClick);
    // The mail actions are run by the mail tab (KMailView).
    connect(NExit, &QAction::triggered, this, &TZenkWin::NExitClick);
    connect(NOpen, &QAction::triggered, this, &TZenkWin::NOpenClick);
    connect(NAddUser, &QAction::triggered, this, [this] { QtHost::Guarded(this, [this] { NAddUserClick(); }); });
    connect(NHelp, &QAction::triggered, this, &TZenkWin::HelpClick);
    connect(N5, &QAction::triggered, this, &TZenkWin::N5Click);
}

QWidget* TZenkWin::BuildSheet(const char* name, QListWidget*& list, const char* listName,
                              std::initializer_list<QAction*> buttons) {
    auto* sheet = new QWidget;
    sheet->setObjectName(name);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    list = new QListWidget(sheet);
    list->setObjectName(listName);
    list->setFrameShape(QFrame::StyledPanel);
    // The mail tab has a row of flat glyph buttons above its list (their captions
    // are the tips); the other tabs have captioned buttons below theirs.
    const bool mail = std::string(name) == "KMailSheet";
    if (buttons.size() > 0) {
        auto* bar = new QHBoxLayout;
        bar->setSpacing(2);
        for (QAction* action : buttons) {
            auto* button = new QToolButton(sheet);
            button->setDefaultAction(action);
            button->setObjectName(QStringLiteral("%1Button").arg(action->objectName()));
            button->setToolButtonStyle(mail ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
            button->setAutoRaise(mail);
            if (mail)
                button->setIconSize(QSize(20, 20));
            bar->addWidget(button);
        }
        bar->addStretch(1);
        if (mail) {
            layout->addLayout(bar);
            layout->addWidget(list, 1);
        } else {
            layout->addWidget(list, 1);
            layout->addLayout(bar);
        }
    } else {
        layout->addWidget(list, 1);
    }
    return sheet;
}

void TZenkWin::BuildForm() {
    resize(kDefaultWidth, kDefaultHeight);
    setMinimumSize(270, 160);

    auto* central = new QWidget(this);
    central->setObjectName("Central");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The logo panel: children are placed by coordinates, as the activity bar
    // must sit exactly under the logo's text.
    LogoPanel = new QFrame(central);
    LogoPanel->setObjectName("LogoPanel");
    LogoPanel->setFixedHeight(52);
    LogoPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LogoPanel->setLineWidth(2);
    Shape1 = new QWidget(LogoPanel);
    Shape1->setObjectName("Shape1");
    Shape1->setAutoFillBackground(true);
    QPalette shapePalette = Shape1->palette();
    shapePalette.setColor(QPalette::Window, QColor::fromRgb(147, 61, 64)); // the colour value 4210067
    Shape1->setPalette(shapePalette);
    Image1 = new QLabel(LogoPanel);
    Image1->setObjectName("Image1");
    Image1->setPixmap(ResourceBitmap(QStringLiteral("LOGO")));
    Image1->setGeometry(2, 3, 224, 46);
    Label4 = new QLabel(LogoPanel);
    Label4->setObjectName("Label4");
    Label4->setGeometry(142, 23, 83, 13);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->setToolTip(ServiceAddress());
    Label4->installEventFilter(this);
    Log = new QToolButton(LogoPanel);
    Log->setObjectName("Log");
    Log->setText(QStringLiteral("log >"));
    connect(Log, &QToolButton::clicked, this, &TZenkWin::ButtonLogClick);
    LogoPanel->installEventFilter(this);
    layout->addWidget(LogoPanel);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setDocumentMode(false);
    PageControl1->setIconSize(QSize(7, 10));
    EntriesTab = new TEntriesTab(
        Host(), [this]() -> TPostList* { return LoggedIn && TheSession ? TheSession->PostList.get() : nullptr; },
        [this]() -> const TMyParams* { return LoggedIn && TheSession ? TheSession->MyParams.get() : nullptr; });
    RecordsSheet = EntriesTab;
    PostListBox = EntriesTab->PostListBox;
    FriendsTab = new TFriendsTab({AFOpenLink, AFReset});
    FriendsSheet = FriendsTab;
    FriendListBox = FriendsTab->FriendListBox;
    connect(FriendsTab, &TFriendsTab::FriendClicked, this, &TZenkWin::OpenFriendJournal);
    CommentsTab = new TCommentsTab({ACommentsClear});
    CommentsSheet = CommentsTab;
    CommentListBox = CommentsTab->CommentListBox;
    connect(CommentsTab, &TCommentsTab::LinkClicked, this, &TZenkWin::OpenLink);
    KMailView = new TKMailWin(MakeWindowMailContext(*this),
                              {KMCheck, KMSendAll, KMLetterNew, KMContacts, KMLetterOpen, KMLetterAnswerAction,
                               KMLetterForward, KMLetterDelete, KMLetterMarkRead, KMLetterSelectAll});
    KMailSheet = KMailView;
    connect(KMailView, &TKMailWin::MailCaptionChanged, this, [this](const QString& caption, int imageIndex) {
        const int index = PageControl1->indexOf(KMailSheet);
        PageControl1->setTabIcon(index, TabImage(imageIndex == 1));
        PageControl1->setTabText(index, caption);
    });
    PageControl1->addTab(RecordsSheet, TabImage(false), Ru("Записи"));
    PageControl1->addTab(FriendsSheet, TabImage(false), QStringLiteral("Friends"));
    PageControl1->addTab(CommentsSheet, TabImage(false), Ru("Комментариии"));
    PageControl1->addTab(KMailSheet, TabImage(false), QStringLiteral("Zimlo"));
    PageControl1->setCurrentWidget(FriendsSheet);
    layout->addWidget(PageControl1, 1);

    Panel1 = new QWidget(central);
    Panel1->setObjectName("Panel1");
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(4, 4, 4, 4);
    bottom->setSpacing(4);
    // Push buttons look like the form's buttons; they follow their actions.
    const auto bind = [](QPushButton* button, QAction* action, bool withText) {
        const auto sync = [button, action, withText] {
            button->setText(withText ? action->text() : QString());
            button->setIcon(action->icon());
            button->setToolTip(action->toolTip());
            button->setEnabled(action->isEnabled());
        };
        sync();
        connect(action, &QAction::changed, button, sync);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    };
    NewPost = new QPushButton(Panel1);
    NewPost->setObjectName("NewPost");
    NewPost->setMinimumHeight(30);
    bind(NewPost, ANewPost, true);
    ButtonSend = new QPushButton(Panel1);
    ButtonSend->setObjectName("ButtonSend");
    ButtonSend->setFixedSize(53, 30);
    bind(ButtonSend, ASendPost, false);
    bottom->addWidget(NewPost, 1);
    bottom->addWidget(ButtonSend);
    layout->addWidget(Panel1);
    setCentralWidget(central);

    CheckTimer = new QTimer(this);
    CheckTimer->setObjectName("CheckTimer");
    connect(CheckTimer, &QTimer::timeout, this, [this] { QtHost::Guarded(this, [this] { CheckTimerTimer(); }); });
    KMReadTimer = KMailView->KMReadTimer;
}

void TZenkWin::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");

    // The menus show "..." where a dialog follows; the actions keep their captions.
    auto item = [this](QMenu* menu, QAction* action, const char* caption) {
        auto* proxy = new QAction(action->icon(), Ru(caption), menu);
        proxy->setObjectName(action->objectName() + "Item");
        proxy->setEnabled(action->isEnabled());
        connect(action, &QAction::changed, proxy, [proxy, action] { proxy->setEnabled(action->isEnabled()); });
        connect(proxy, &QAction::triggered, action, &QAction::trigger);
        menu->addAction(proxy);
        return proxy;
    };

    QMenu* file = bar->addMenu(Ru("Файл"));
    file->setObjectName("NFile");
    item(file, ASettings, "Настройки...");
    file->addSeparator();
    file->addAction(NExit);

    QMenu* journal = bar->addMenu(Ru("Дневник"));
    journal->setObjectName("NJournal");
    item(journal, ANewPost, "Новая запись...");
    journal->addAction(ASendPost);
    journal->addAction(ACheckMessages);
    journal->addSeparator();
    journal->addAction(AOpenJournal);
    journal->addSeparator();
    QMenu* users = journal->addMenu(Ru("Пользователи"));
    users->setObjectName("NUsers");
    ChangeUserMenu = users->addMenu(Ru("Сменить пользователя"));
    ChangeUserMenu->setObjectName("NChangeUser");
    users->addSeparator();
    users->addAction(NAddUser);
    DeleteUserMenu = users->addMenu(Ru("Удалить пользователя"));
    DeleteUserMenu->setObjectName("NDeleteUser");

    QMenu* help = bar->addMenu(Ru("Помощь"));
    help->setObjectName("NHelpMenu");
    help->addAction(NHelp);
    help->addAction(N5);

    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName("TrayMenu");
    TrayMenu->addAction(ANewPost);
    TrayMenu->addAction(ACheckMessages);
    TrayMenu->addAction(NOpen);
    TrayMenu->addAction(NExit);
}

void TZenkWin::ApplyPlacement() {
    // 0 means "leave the designed value".
    if (General->Left != 0)
        move(General->Left, y());
    if (General->Top != 0)
        move(x(), General->Top);
    if (General->Height > 0)
        resize(width(), std::max<int>(General->Height, minimumHeight()));
    if (General->Width > 0)
        resize(std::max<int>(General->Width, minimumWidth()), height());
}

bool TZenkWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LogoPanel && event->type() == QEvent::Resize) {
        Shape1->setGeometry(LogoPanel->contentsRect());
        Log->adjustSize();
        Log->move(LogoPanel->contentsRect().right() - Log->width() - 2, LogoPanel->contentsRect().top() + 2);
    } else if (watched == Label4 && event->type() == QEvent::MouseButtonRelease) {
        Label4Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- actions

void TZenkWin::UpdateActions() {
    const bool user = LoggedIn;
    const bool idle = LoggedIn && RunningThreads == 0;
    for (QAction* action : {ANewPost, AOpenJournal, AFOpenLink, AFReset, ACommentsClear, KMLetterNew, KMContacts})
        action->setEnabled(user);
    for (QAction* action : {ASendPost, ACheckMessages, ASettings, KMSendAll, KMCheck})
        action->setEnabled(idle);
    // The letter commands follow the chosen letter of the mail tab.
    if (KMailView)
        KMailView->UpdateLetterActions();
}

void TZenkWin::ThreadStarted() {
    ++RunningThreads;
    UpdateActions();
}

void TZenkWin::ThreadEnded() {
    --RunningThreads;
    UpdateActions();
}

// ---------------------------------------------------------------- messages

void TZenkWin::Dispatch(unsigned message, std::intptr_t wParam) {
    switch (message) {
    case MSG_TRAY_NOTIFY:
        TrayNotify(static_cast<unsigned>(wParam));
        break;
    case MSG_POSTS_CHANGED:
        RefreshPosts();
        break;
    case MSG_SEND_POSTS:
        SendPosts(wParam);
        break;
    case MSG_FRIENDS_CHANGED:
        FillFriendList();
        break;
    case MSG_SEND_LETTERS:
        SendLetters(wParam);
        break;
    case MSG_MAIL_CHANGED:
        RefreshMail();
        break;
    default:
        break;
    }
}

void TZenkWin::TrayNotify(unsigned mouseMessage) {
    if (mouseMessage == WM_LBUTTONUP) {
        const int kind = TrayIcon->NewsKind;
        RestoreFromTray();
        if (kind == nkComments)
            PageControl1->setCurrentWidget(CommentsSheet);
        else if (kind == nkMail)
            PageControl1->setCurrentWidget(KMailSheet);
        else if (kind == nkFriends)
            PageControl1->setCurrentWidget(FriendsSheet);
    } else if (mouseMessage == WM_RBUTTONUP) {
        raise();
        activateWindow();
        TrayMenu->popup(QCursor::pos());
    }
}

// The views of the four tabs show their empty state until the tabs are built;
// the captions follow their rules for that state.
void TZenkWin::RefreshPosts() {
    EntriesTab->RefreshPosts();
    PageControl1->setTabIcon(PageControl1->indexOf(RecordsSheet), TabImage(EntriesTab->ImageIndex() == 1));
}

void TZenkWin::NewPostClick() {
    if (LoggedIn)
        EntriesTab->NewPostClick();
}

void TZenkWin::FillCommentList() {
    // The items keep copies: the next check clears the list while they are shown.
    const int count = CommentsTab->Fill(LoggedIn ? Session().CommentList->Snapshot() : std::vector<TComment>());
    const int index = PageControl1->indexOf(CommentsSheet);
    PageControl1->setTabIcon(index, TabImage(count > 0));
    PageControl1->setTabText(index, TCommentsTab::CaptionFor(count));
}

void TZenkWin::FillFriendList() {
    const std::int64_t total = FriendsTab->Fill(LoggedIn ? &Session().MyParams->Friends : nullptr);
    const int index = PageControl1->indexOf(FriendsSheet);
    PageControl1->setTabIcon(index, TabImage(total != 0));
    PageControl1->setTabText(index, TFriendsTab::CaptionFor(total));
}

void TZenkWin::RefreshMail() {
    KMailView->RefreshMail();
}

void TZenkWin::SendPosts(std::intptr_t postId) {
    if (!LoggedIn)
        return;
    TPostList& posts = *Session().PostList;
    if (posts.Busy || posts.Count() == 0)
        return;
    TMyParams& params = *Session().MyParams;
    if (params.Login.empty() || params.Password.empty()) {
        Dialogs::MessageBox(this, Ru("Вы не указали свой логин и пароль, зарегистрированные на форуме!"),
                            QString::fromLatin1(Caption), QMessageBox::Warning);
        return;
    }
    posts.Busy = true;
    SendThread = std::make_unique<TSendThread>(Host(), params, posts, static_cast<std::int32_t>(postId),
                                               TConnectionSettings::Current(General.get()));
    SendThread->ActivityBar = ActivityBar;
    SendThread->OnTerminate = [this] { SendPostsDone(); };
    ThreadStarted();
    SendThread->Resume();
}

void TZenkWin::SendPostsDone() {
    SendThread.reset();
    ThreadEnded();
    if (LoggedIn) {
        Session().PostList->Busy = false;
        RefreshPosts();
    }
}

void TZenkWin::SendLetters(std::intptr_t letter) {
    KMailView->SendLetters(letter);
}

// ---------------------------------------------------------------- the check

void TZenkWin::ArmCheckTimer() {
    if (!Session().LoggedIn())
        return;
    const TMyParams& params = *Session().MyParams;
    // A damaged user.cfg must not make the timer fire without pause or overflow.
    const long long minutes = std::max<long long>(1, params.CheckInterval);
    CheckTimer->setInterval(static_cast<int>(std::min<long long>(minutes * 60000, INT_MAX)));
    if (params.CheckMessages)
        CheckTimer->start();
    else
        CheckTimer->stop();
}

void TZenkWin::CheckTimerTimer() {
    if (!LoggedIn)
        return;
    const TMyParams& params = *Session().MyParams;
    if (!params.CheckMessages)
        return;
    std::uint8_t kinds = 0;
    if (params.CheckComments)
        kinds |= ckComments;
    if (params.CheckKMail)
        kinds |= ckKMail;
    if (params.CheckFriends)
        kinds |= ckFriends;
    StartCheck(kinds);
}

void TZenkWin::StartCheck(std::uint8_t kinds) {
    if (!LoggedIn || CheckRunning || !(OnlineProbe ? OnlineProbe() : IsOnline()))
        return;
    CheckRunning = true;
    TUserSession& session = Session();
    CheckThread =
        std::make_unique<TWindowCheckThread>(*this, *session.MyParams, *session.CommentList, *session.KMailBox, kinds,
                                             TConnectionSettings::Current(General.get()));
    CheckThread->ActivityBar = ActivityBar;
    CheckThread->OnTerminate = [this] { CheckFinished(); };
    CheckThread->Resume();
    ThreadStarted();
}

void TZenkWin::CheckFinished() {
    CheckThread.reset();
    ThreadEnded();
    CheckRunning = false;
    FillCommentList();
    RefreshMail();
    FillFriendList();
    NotifyNews();
}

bool TZenkWin::NotifyNews() {
    TNewsState state;
    state.LoggedIn = LoggedIn;
    state.WindowVisible = isVisible();
    if (LoggedIn) {
        const TUserSession& session = *TheSession;
        state.FlashIcon = session.MyParams->FlashIcon;
        state.UnreadCount = session.KMailBox->Inbox.UnreadCount();
        state.CommentCount = session.CommentList->GetCount();
        state.FriendsHaveNew = FriendsHaveNewPosts(session.MyParams->Friends);
    }
    const TNewsSignal news = DecideNews(state);
    if (news.Kind == nkNone)
        return false;
    TrayIcon->NewsKind = news.Kind;
    TrayIcon->NewAnimation();
    TrayIcon->AddFrameFromResource(IconTransparent, 600);
    TrayIcon->AddFrameFromResource(news.Icon, 600);
    TrayIcon->StartAnimation(-1);
    TrayIcon->SetTip(ToQt(news.Tip));
    NewsNotification->Notify(ToQt(news.Tip));
    return true;
}

// ---------------------------------------------------------------- users

void TZenkWin::Pause(int ms) {
    QApplication::processEvents();
    if (ms <= 0)
        return;
    // The window takes no input while the splash is up, but keeps painting.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::unique_ptr<TSplashWin> TZenkWin::ShowSplash(const QString& text) {
    auto splash = std::make_unique<TSplashWin>(this);
    splash->Panel1->setText(text);
    splash->show();
    Pause(SplashPauseMs);
    return splash;
}

bool TZenkWin::LogIn(const std::string& login) {
    if (LoggedIn && !LogOut())
        return false;
    if (!IsUsableLogin(login))
        return false;
    // Read user.cfg once ahead, to know whether a prompt comes and when the user
    // is admitted: the splash belongs between the prompt and the loading.
    bool prompted = false;
    std::string stored;
    {
        const TMyParams probe(login);
        if (probe.Login != login)
            return false;
        prompted = !probe.NoLogin && !probe.Password.empty();
        stored = probe.Password;
    }
    const QString text = Ru("Загрузка параметров для ") + ToQt(login) + QStringLiteral(" ...");
    std::unique_ptr<TSplashWin> splash;
    if (!prompted)
        splash = ShowSplash(text);
    const auto prompt = [&](const std::string& who, std::string& password) {
        if (!TUserLoginWin::Ask(this, who, password))
            return false;
        if (password == stored)
            splash = ShowSplash(text);
        return true;
    };
    if (Session().LogIn(login, prompt, RunningThreads) != TLogInResult::LoggedIn)
        return false;

    setWindowTitle(ToQt(login));
    KMReadTimer->setInterval(std::max(0, Session().MyParams->KMReadInterval) * 1000);
    LoggedIn = true;
    ShowSession();
    ArmCheckTimer();
    if (Session().MyParams->CheckMessages)
        CheckTimerTimer();
    return true;
}

void TZenkWin::ShowSession() {
    UpdateActions();
    BuildUsersMenu();
    RefreshPosts();
    FillFriendList();
    RefreshMail();
    FillCommentList();
}

bool TZenkWin::LogOut() {
    if (!LoggedIn)
        return true;
    if (RunningThreads != 0)
        return false;
    const QString login = ToQt(Session().Login());
    {
        const auto splash = ShowSplash(Ru("Сохранение параметров для ") + login + QStringLiteral(" ..."));
        LoggedIn = false;
        CheckTimer->stop();
        KMReadTimer->stop();
        try {
            Session().LogOut(RunningThreads);
        } catch (...) {
            // The files could not all be written: the user stays with everything in memory.
            LoggedIn = true;
            ArmCheckTimer();
            UpdateActions();
            throw;
        }
        setWindowTitle(QString::fromLatin1(Caption));
    }
    ShowSession();
    return true;
}

void TZenkWin::BuildUsersMenu() {
    // The items go later: this may run from inside one of their own clicks.
    for (QMenu* menu : {ChangeUserMenu, DeleteUserMenu})
        for (QAction* action : menu->actions()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    const std::string current = LoggedIn ? Session().Login() : std::string();
    for (const std::string& login : General->Users) {
        const QString caption = ToQt(login);
        QAction* change = ChangeUserMenu->addAction(caption);
        QAction* remove = DeleteUserMenu->addAction(caption);
        for (QAction* action : {change, remove}) {
            action->setCheckable(true);
            action->setChecked(LoggedIn && login == current);
        }
        // The menu item keeps its check mark state; a click only runs the command.
        connect(change, &QAction::triggered, this, [this, login, change] {
            change->setChecked(LoggedIn && login == Session().Login());
            QtHost::Guarded(this, [&] { ChangeCurrentUser(login); });
        });
        connect(remove, &QAction::triggered, this, [this, login, remove] {
            remove->setChecked(LoggedIn && login == Session().Login());
            QtHost::Guarded(this, [&] { DeleteUser(login); });
        });
    }
}

void TZenkWin::ChangeCurrentUser(const std::string& login) {
    if (!login.empty())
        LogIn(login);
}

void TZenkWin::NAddUserClick() {
    TAddUserWin dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string login = dialog.LoginText();
    auto& users = General->Users;
    if (std::find(users.begin(), users.end(), login) != users.end()) {
        ShowMessage(Cp("Пользователь ") + login + Cp(" уже существует!"), Cp("Ошибка"), miError);
        return;
    }
    users.push_back(login);
    const auto forget = [&] {
        const auto found = std::find(users.rbegin(), users.rend(), login);
        if (found != users.rend())
            users.erase(std::next(found).base());
    };
    try {
        const std::string folder = UserFolder(login);
        if (!FolderExists(folder) && !MakeFolders(folder)) {
            forget();
            ShowMessage(Cp("Не удается создать директорию ") + folder, Cp("Ошибка"), miError);
            return;
        }
        {
            TMyParams params(login);
            params.Login = login;
            params.Save();
        }
        LogIn(login);
    } catch (const std::exception& e) {
        forget();
        ShowMessage(e.what(), Cp("Ошибка"), miError);
    }
    BuildUsersMenu();
}

void TZenkWin::DeleteUser(const std::string& login) {
    if (LoggedIn && Session().Login() == login) {
        const std::string last = General->LastUser;
        General->LastUser.clear();
        bool done = false;
        try {
            done = LogOut();
        } catch (...) {
            General->LastUser = last; // still logged in: the next start logs in again
            throw;
        }
        if (!done) {
            ShowMessage(Cp("Сейчас удаление невозможно. Попробуйте ещё раз."), Cp("Ошибка удаления"), miError);
            return;
        }
    }
    Session().DeleteUser(
        login,
        [this](const std::string& who, std::string& password) { return TUserLoginWin::Ask(this, who, password); },
        RunningThreads);
    BuildUsersMenu();
}

void TZenkWin::ShowMessage(const std::string& text, const std::string& caption, int icon) {
    Dialogs::MessageBox(this, ToQt(text), ToQt(caption), BoxIcon(icon));
}

void TZenkWin::ShowError(const QString& text) {
    Dialogs::MessageBox(this, text, Ru("Ошибка"), QMessageBox::Critical);
}

// ---------------------------------------------------------------- commands

void TZenkWin::SettingClick() {
    if (!LoggedIn)
        return;
    TMyParams& params = *Session().MyParams;
    const bool checkMessages = params.CheckMessages;
    {
        TParamsWin dialog(Host(), params, *General, this);
        ParamsWin = &dialog;
        dialog.exec();
        ParamsWin = nullptr;
    }
    if (params.CheckMessages != checkMessages)
        ArmCheckTimer();
    KMReadTimer->setInterval(std::max(0, params.KMReadInterval) * 1000);
    FillFriendList();
}

void TZenkWin::ACheckMessagesExecute() {
    StartCheck(ckComments | ckFriends | ckKMail);
}

void TZenkWin::OpenJournalClick() {
    if (!LoggedIn)
        return;
    OpenLink(ServiceAddress(QStringLiteral("/journal.php?login=") + ToQt(Session().MyParams->Login)));
}

void TZenkWin::ButtonSendClick() {
    Host().Post(MSG_SEND_POSTS, 0);
}

void TZenkWin::HelpClick() {
    OpenLink(ServiceAddress(QStringLiteral("/tulvari/")));
}

void TZenkWin::N5Click() {
    TAboutWin about(this);
    about.exec();
}

void TZenkWin::Label4Click() {
    OpenLink(ServiceAddress());
}

void TZenkWin::ButtonLogClick() {
    if (LogWin)
        LogWin->show();
}

void TZenkWin::CommentListClearClick() {
    if (!LoggedIn)
        return;
    Session().CommentList->Clear();
    FillCommentList();
}

void TZenkWin::OpenFriendJournal(std::int32_t friendId) {
    OpenLink(ServiceAddress(QStringLiteral("/journal.php?userid=") + QString::number(friendId)));
    if (LoggedIn)
        MarkFriendRead(Session().MyParams->Friends, friendId);
    // The row that was clicked is rebuilt once its click has been handled.
    Host().Post(MSG_FRIENDS_CHANGED, 0);
}

void TZenkWin::ResetFriendsClick() {
    if (LoggedIn)
        MarkAllFriendsRead(Session().MyParams->Friends);
    FillFriendList();
}

void TZenkWin::OpenFriendsLinkClick() {
    if (LoggedIn)
        OpenLink(
            ServiceAddress(QStringLiteral("/journal.php?action=friends&login=") + ToQt(Session().MyParams->Login)));
    ResetFriendsClick();
}

QString TZenkWin::ServiceAddress(const QString& path) {
    return QString::fromStdString(ServiceBaseAddress()) + path;
}

void TZenkWin::OpenLink(const QString& address) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The login goes in as it is; QUrl only encodes what a URL cannot carry.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- the tray

bool TZenkWin::AppMinimize() {
    if (!LoggedIn || !Session().MyParams->MinimizeToTray)
        return false;
    // Without a notification area a hidden window could not come back.
    if (!TrayIcon->IsAvailable())
        return false;
    TrayIcon->ShowIcon(SmallIcon(), QString::fromLatin1(Caption));
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    return true;
}

void TZenkWin::RestoreFromTray() {
    TrayIcon->ClearAnimation();
    TrayIcon->SetIcon(SmallIcon());
    TrayIcon->SetTip(QString::fromLatin1(Caption));
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    TrayIcon->HideIcon();
}

void TZenkWin::NOpenClick() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    activateWindow();
    TrayIcon->HideIcon();
}

void TZenkWin::StartMinimized() {
    if (TrayIcon->IsAvailable()) {
        TrayIcon->ShowIcon(AppIcon(), QString::fromLatin1(Caption));
        return;
    }
    // No notification area: an icon there could never be clicked.
    showMinimized();
}

void TZenkWin::ShowFromOtherInstance() {
    if (!isVisible() || isMinimized())
        RestoreFromTray();
    raise();
    activateWindow();
}

void TZenkWin::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (change->oldState() & Qt::WindowMinimized)
        return;
    // Leave the state change first; hiding inside it confuses some window managers.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            AppMinimize();
    });
}

// ---------------------------------------------------------------- closing

void TZenkWin::NExitClick() {
    ExitRequested = true;
    close();
}

void TZenkWin::closeEvent(QCloseEvent* event) {
    if (Destroyed) {
        event->accept();
        return;
    }
    if (Closing) {
        event->ignore();
        return;
    }
    Closing = true;
    bool allowed = false;
    QtHost::Guarded(this, [&] { allowed = FormCloseQuery(); });
    Closing = false;
    if (!allowed) {
        event->ignore();
        return;
    }
    FormDestroy();
    event->accept();
    emit Closed();
}

bool TZenkWin::FormCloseQuery() {
    if (LoggedIn && Session().MyParams->ShowTips && !ExitRequested && !InSession) {
        bool showTips = true;
        const int result = TCloseDlg::Ask(this, showTips);
        if (LoggedIn)
            Session().MyParams->ShowTips = showTips;
        if (result == TCloseDlg::ResultMinimize && !AppMinimize() && LoggedIn && Session().MyParams->MinimizeToTray)
            showMinimized(); // the tray was wanted, but the desktop has none
        if (result != TCloseDlg::ResultClose)
            return false;
    }
    return LogOutForClose(!InSession);
}

bool TZenkWin::LogOutForClose(bool ask) {
    for (int attempt = 1; attempt <= LogoutRetries; ++attempt) {
        try {
            if (LogOut())
                return true;
        } catch (const std::exception& e) {
            const QString login = ToQt(Session().Login());
            const QString error = ToQt(e.what());
            if (!ask) {
                std::fprintf(stderr, "quorvel: %s\n", qPrintable(error));
                TheSession = std::make_unique<TUserSession>(
                    *General, [this](const std::string& text, const std::string& caption, TMsgIcon icon) {
                        ShowMessage(text, caption, icon);
                    });
                LoggedIn = false;
                return true;
            }
            ShowError(error);
            const int answer = Dialogs::MessageBox(
                this,
                Ru("Данные пользователя ") + login +
                    Ru(" не удалось сохранить, они остаются в памяти.\nЗакрыть программу без сохранения?"),
                Ru("Ошибка закрытия программы"), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return false;
            // Quit without saving: the session's destructor discards the objects.
            CheckTimer->stop();
            TheSession =
                std::make_unique<TUserSession>(*General, [this](const std::string& text, const std::string& caption,
                                                                TMsgIcon icon) { ShowMessage(text, caption, icon); });
            LoggedIn = false;
            return true;
        }
        Pause(RetryDelayMs);
    }
    const QString text = Ru("Не удается закрыть программу.\nДождитесь окончания всех выполняемых действий и "
                            "повторите попытку");
    if (ask)
        Dialogs::MessageBox(this, text, Ru("Ошибка закрытия программы"), QMessageBox::Warning);
    else
        std::fprintf(stderr, "quorvel: %s\n", qPrintable(text));
    return false;
}

void TZenkWin::FormDestroy() {
    if (Destroyed)
        return;
    Destroyed = true;
    const QRect placement = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    const QPoint corner = (isMaximized() || isMinimized()) ? normalGeometry().topLeft() : pos();
    General->Left = corner.x();
    General->Top = corner.y();
    General->Height = placement.height();
    General->Width = placement.width();
    TrayIcon->ClearAnimation();
    TrayIcon->HideIcon();
    try {
        General->Save();
    } catch (const std::exception& e) {
        if (InSession)
            std::fprintf(stderr, "quorvel: %s\n", qPrintable(ToQt(e.what())));
        else
            ShowError(ToQt(e.what()));
    }
}

void TZenkWin::EndSession() {
    if (Destroyed)
        return;
    ExitRequested = true;
    // A dialog's exec() on the stack may still use the user's objects: end it
    // first and come back once it has returned.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(100, this, &TZenkWin::EndSession);
        return;
    }
    if (Closing) {
        QTimer::singleShot(100, this, &TZenkWin::EndSession);
        return;
    }
    InSession = true;
    close();
    InSession = false;
}
