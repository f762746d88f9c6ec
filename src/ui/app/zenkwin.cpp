/*
 * Builds the main window from separate parts (the session of the logged-in user, the check cycle,
 * the tray and closing) and connects them with signals. The constructor creates them in order. The
 * host and worker count come first, then general params, the form and the session. Form->Build
 * runs before the check cycle, the tray and closing are created. After that come commands, wiring
 * and placement, and last the login of the last user. Messages posted through the host arrive in
 * Dispatch: tray messages go to the tray and the rest go to the first tab that claims them.
 * Guarded commands turn an exception into an error shown to the user and go on.
 */
#include "ui/app/zenkwin.h"

#include "core/entries/post.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/net/connection.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/news/notify.h"
#include "core/recovery/recovery.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/workers/sendmarks.h"
#include "ui/app/about.h"
#include "ui/app/checkcycle.h"
#include "ui/app/log.h"
#include "ui/app/mainform.h"
#include "ui/app/placement.h"
#include "ui/app/windowclosing.h"
#include "ui/app/windowsession.h"
#include "ui/app/windowtray.h"
#include "ui/common/caption.h"
#include "ui/common/dialogs.h"
#include "ui/common/links.h"
#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"
#include "ui/common/workerrun.h"
#include "ui/entries/entriestab.h"
#include "ui/friends/friendstab.h"
#include "ui/mail/kmailwin.h"
#include "ui/news/commentstab.h"
#include "ui/news/notification.h"
#include "ui/settings/paramswin.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/progressbar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWindowStateChangeEvent>
#include <algorithm>

// What closing needs of the session and the tray.
class TZenkWin::ClosingPeers : public IClosingPeers {
public:
    // Forwards through the window's accessors, so it may be used only once the session and tray
    // exist; the constructor creates it after both.
    explicit ClosingPeers(TZenkWin& window)
        : Window(window) {}
    bool LogOut() override { return Window.Users().LogOut(); }
    void Discard() override { Window.Users().Discard(); }
    std::string Login() override { return Window.Users().User().Login(); }
    bool AppMinimize() override { return Window.Tray().AppMinimize(); }

private:
    TZenkWin& Window;
};

TZenkWin::TZenkWin(QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("ZenkWin");
    // The host gets its dialog parent and post handler before any part is created, so messages
    // posted from then on reach Dispatch.
    TheHost = std::make_unique<QtHost>();
    TheHost->SetDialogParent(this);
    TheHost->SetPostHandler([this](unsigned message, std::intptr_t wParam) { Dispatch(message, wParam); });

    FWorkers = new TWorkerCount(this);
    // Each change of the worker count re-enables or disables the commands.
    connect(FWorkers, &TWorkerCount::Changed, this, [this] { UpdateActions(); });
    General = std::make_unique<TGeneralParams>();
    Form = std::make_unique<TMainForm>();
    FUsers = std::make_unique<TWindowSession>(*this, *Form, *General);
    Form->Build(*this);
    FChecks = std::make_unique<TCheckCycle>(*this);
    // Created after Form->Build, since the tray takes the form's tray menu pointer as it stands at
    // that point.
    FTray = std::make_unique<TWindowTray>(*this, Form->TrayMenu);
    FClosingPeers = std::make_unique<ClosingPeers>(*this);
    FClosing = std::make_unique<TWindowClosing>(*this, *General, *FClosingPeers);
    ConnectCommands();
    WireParts();

    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setWindowIcon(AppIcon());
    setWindowIcon(AppIcon());
    setWindowTitle(ProgramTitle());
    LogWin = new TLogWin(this);

    // Placement clamps to the minimum size, so it runs only after the form has been built.
    ApplyPlacement();
    Form->LogoPanel->ShowLogButton(false);
    UpdateActions();

    // The last user open in quorvel-cli at this moment is no reason to end the
    // program: say so and start with nobody logged in.
    if (!General->LastUser.empty()) {
        try {
            // Only EProfileInUse is caught here; any other exception from the login leaves the
            // constructor.
            FUsers->LogIn(General->LastUser);
        } catch (const EProfileInUse& e) {
            Dialogs::MessageBox(this, ToQt(e.what()), Ru("Ошибка"), QMessageBox::Critical);
        }
    }
    // On a successful login, LogIn's call to ShowSession has already built the menu. This call
    // covers the case where nobody is logged in.
    FUsers->BuildUsersMenu();
}

TZenkWin::~TZenkWin() {
    // Closing waits for the workers; should one still run (the window destroyed
    // without closing), serve its synchronized calls until its termination
    // handler has run, before the objects it uses go away.
    FChecks->WaitForCheck();
    for (TTab* tab : Form->Tabs())
        tab->WaitForWorker();
}

std::int32_t TZenkWin::RunningThreads() const {
    return FWorkers->Running();
}

bool TZenkWin::LoggedIn() const {
    // Both parts are checked for null, since these queries may come during construction before the
    // parts exist.
    return FUsers && FUsers->LoggedIn();
}

bool TZenkWin::CheckRunning() const {
    return FChecks && FChecks->CheckRunning();
}

TMyProgress* TZenkWin::ActivityBar() const {
    return Form->LogoPanel->ActivityBar();
}

TUserSession& TZenkWin::Session() {
    return FUsers->User();
}

void TZenkWin::ConnectCommands() {
    const TMainActions& actions = Form->Actions;
    // Commands that may raise show the error and go on.
    const auto guarded = [this](QAction* action, void (TZenkWin::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { QtHost::Guarded(this, [&] { (this->*handler)(); }); });
    };
    guarded(actions.CheckMessagesAction, &TZenkWin::ACheckMessagesExecute);
    guarded(actions.SettingsAction, &TZenkWin::SettingClick);
    connect(actions.OpenJournalAction, &QAction::triggered, this, &TZenkWin::OpenJournalClick);
    // The tabs run their own commands: publishing, the friends', the comments' and the mail's.
    connect(actions.ExitAction, &QAction::triggered, this, [this] { FClosing->NExitClick(); });
    connect(actions.OpenWindowAction, &QAction::triggered, this, [this] { FTray->NOpenClick(); });
    connect(actions.AddUserAction, &QAction::triggered, this,
            [this] { QtHost::Guarded(this, [this] { FUsers->NAddUserClick(); }); });
    connect(actions.HelpAction, &QAction::triggered, this, &TZenkWin::HelpClick);
    connect(actions.AboutAction, &QAction::triggered, this, &TZenkWin::N5Click);

    connect(Form->LogoPanel, &TLogoPanel::HomeClicked, this, &TZenkWin::Label4Click);
    connect(Form->LogoPanel, &TLogoPanel::LogClicked, this, &TZenkWin::ButtonLogClick);
    for (TTab* tab : Form->Tabs())
        connect(tab, &TTab::CaptionChanged, this, [this, tab] { Form->SetTab(tab, tab->Caption(), tab->HasNews()); });
}

void TZenkWin::WireParts() {
    TCheckCycle* checks = FChecks.get();
    TWindowTray* tray = FTray.get();
    // Who is logged in decides whether checks run.
    connect(FUsers.get(), &TWindowSession::LoggedInNow, checks, &TCheckCycle::SessionStarted);
    connect(FUsers.get(), &TWindowSession::ChecksPaused, checks, &TCheckCycle::StopCheckTimer);
    connect(FUsers.get(), &TWindowSession::ChecksResumed, checks, &TCheckCycle::ArmCheckTimer);
    connect(FUsers.get(), &TWindowSession::RestoreWanted, this, [this](const TRecoveryFile& file) {
        // The cast gives the two tab pointers a common type for the conditional operator. An entry
        // recovery goes to the entries tab and every other kind to the mail tab.
        TTab* editor = file.Content.Kind == TRecovery::rkEntry ? static_cast<TTab*>(Form->EntriesTab) : Form->MailTab;
        editor->RestoreEditor(file);
    });
    // A check drives the tray and rebuilds the tabs of what it brought.
    connect(checks, &TCheckCycle::RunningChanged, tray, &TWindowTray::SetCheckRunning);
    connect(checks, &TCheckCycle::WorkStarted, tray, &TWindowTray::ShowChecking);
    connect(checks, &TCheckCycle::WorkFinished, tray, &TWindowTray::ShowAtRest);
    connect(checks, &TCheckCycle::NewsSignalled, tray, &TWindowTray::SignalNews);
    connect(checks, &TCheckCycle::RefusalReported, tray, &TWindowTray::SetTip);
    connect(checks, &TCheckCycle::NewsToTell, tray,
            [tray](const QString& summary, const QString& body) { tray->Notification().Notify(summary, body); });
    // After a check, the comments, mail and friends tabs are rebuilt; the posts tab is left alone.
    connect(checks, &TCheckCycle::NewsChecked, this, [this] {
        FillCommentList();
        RefreshMail();
        FillFriendList();
    });
    connect(tray, &TWindowTray::NewsTabWanted, this, &TZenkWin::ShowNewsTab);
    // Closing stops the checks and takes the icon away.
    connect(FClosing.get(), &TWindowClosing::EndingStarted, checks, &TCheckCycle::StopCheckTimer);
    connect(FClosing.get(), &TWindowClosing::Destroying, tray, &TWindowTray::PutAway);
}

void TZenkWin::ShowNewsTab(TNewsKind kind) {
    // A kind with no tab, such as None, leaves the current page as it is.
    if (kind == TNewsKind::Comments)
        Form->Pages->setCurrentWidget(Form->CommentsTab);
    else if (kind == TNewsKind::Mail)
        Form->Pages->setCurrentWidget(Form->MailTab);
    else if (kind == TNewsKind::Friends)
        Form->Pages->setCurrentWidget(Form->FriendsTab);
}

void TZenkWin::CheckNow(std::uint8_t kinds) {
    FChecks->StartCheck(kinds, true);
}

// For example, if the saved values are Left 0, Top 120, Width 900 and Height 0, only y moves to
// 120 and the width becomes max(900, minimumWidth()); the designed height stays. PlaceOnScreens
// may then shift or shrink the rectangle onto the available screens.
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
    // When nothing is saved, the designed size is fitted to the primary screen's available area,
    // but never below the minimum size. The position is left to the window system.
    if (General->Left == 0 && General->Top == 0 && General->Height <= 0 && General->Width <= 0) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            resize(FitOnScreen(size(), screen->availableGeometry()).expandedTo(minimumSize()));
        return;
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QRect saved(pos(), size());
    const QRect placed = PlaceOnScreens(saved, screens);
    // Only the values that changed are applied, and a shrunk size is grown back to the minimum.
    if (placed.size() != saved.size())
        resize(placed.size().expandedTo(minimumSize()));
    if (placed.topLeft() != saved.topLeft())
        move(placed.topLeft());
}

// ---------------------------------------------------------------- actions

void TZenkWin::UpdateActions() {
    Form->Actions.UserActionsUpdate(LoggedIn());
    // The command state depends on both the login and the number of running workers.
    Form->Actions.ThreadActionUpdate(LoggedIn(), RunningThreads());
    // The letter commands follow the chosen letter of the mail tab.
    if (Form->MailTab)
        for (TTab* tab : Form->Tabs())
            tab->UpdateCommands();
}

// The session calls this after each login and logout, so the commands, the users menus and all
// four tabs follow the new state together.
void TZenkWin::ShowSession() {
    UpdateActions();
    FUsers->BuildUsersMenu();
    RefreshPosts();
    FillFriendList();
    RefreshMail();
    FillCommentList();
}

// ---------------------------------------------------------------- messages

void TZenkWin::Dispatch(unsigned message, std::intptr_t wParam) {
    switch (message) {
    case MSG_TRAY_NOTIFY:
        FTray->TrayNotify(static_cast<unsigned>(wParam));
        break;
    // The first tab whose Dispatch returns true consumes the message. That inner break leaves only
    // the loop; the next break leaves the switch.
    default:
        // The tabs' own: MSG_POSTS_CHANGED, MSG_SEND_POSTS, MSG_FRIENDS_CHANGED,
        // MSG_SEND_LETTERS, MSG_MAIL_CHANGED.
        for (TTab* tab : Form->Tabs())
            if (tab->Dispatch(message, wParam))
                break;
        break;
    }
}

// The views of the four tabs show their empty state until the tabs are built;
// the captions follow their rules for that state.
void TZenkWin::RefreshPosts() {
    Form->EntriesTab->Rebuild();
}

void TZenkWin::FillCommentList() {
    Form->CommentsTab->Rebuild();
}

void TZenkWin::FillFriendList() {
    Form->FriendsTab->Rebuild();
}

void TZenkWin::RefreshMail() {
    Form->MailTab->Rebuild();
}

// ---------------------------------------------------------------- commands

void TZenkWin::SettingClick() {
    if (!LoggedIn())
        return;
    TMyParams& params = *Session().MyParams;
    // The check setting is remembered before the dialog, so the timer is re-armed only when the
    // dialog changed it.
    const bool checkMessages = params.CheckMessages;
    {
        // Scoped so the dialog is gone before its changes are applied below.
        TParamsWin dialog(Host(), params, *General, this);
        dialog.exec();
    }
    if (params.CheckMessages != checkMessages)
        FChecks->ArmCheckTimer();
    // The mail interval, the friend list and the first-start hint are refreshed whether or not the
    // dialog was accepted.
    Form->SetMailReadInterval(params.KMReadInterval);
    FillFriendList();
    FUsers->UpdateFirstStartHint();
}

void TZenkWin::ACheckMessagesExecute() {
    // All three kinds, combined as a bit set.
    CheckNow(ckComments | ckFriends | ckKMail);
}

void TZenkWin::OpenJournalClick() {
    if (!LoggedIn())
        return;
    OpenLink(ServiceAddress(QStringLiteral("/journal.php?login=") + ToQt(Session().MyParams->Login)));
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

void TZenkWin::LogLine(const QString& text) {
    LogWin->Append(text);
    // The log button stays hidden until the first line is logged.
    Form->LogoPanel->ShowLogButton(true);
}

void TZenkWin::ButtonLogClick() {
    LogWin->show();
}

TConnectionSettings TZenkWin::Connection() const {
    return TConnectionSettings::Current(General.get());
}

QString TZenkWin::ServiceAddress(const QString& path) {
    return QString::fromStdString(ServiceBaseAddress()) + path;
}

void TZenkWin::OpenLink(const QString& address) {
    OpenWebLink(this, address);
}

void TZenkWin::ShowMessage(const std::string& text, const std::string& caption, int icon) {
    // The icon is the integer code the session passes; BoxIcon turns it into a message box icon.
    Dialogs::MessageBox(this, ToQt(text), ToQt(caption), BoxIcon(icon));
}

void TZenkWin::ShowError(const QString& text) {
    Dialogs::MessageBox(this, text, Ru("Ошибка"), QMessageBox::Critical);
}

// ---------------------------------------------------------------- window events

void TZenkWin::changeEvent(QEvent* event) {
    // The base class handles the event first; only window-state changes go on.
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (!isMinimized()) {
        // Restored from minimized: the tray decides whether the icon's news now counts as seen.
        if (change->oldState() & Qt::WindowMinimized)
            FTray->WindowRestored();
        return;
    }
    // The window was already minimized, so nothing new happened.
    if (change->oldState() & Qt::WindowMinimized)
        return;
    // Leave the state change first; hiding inside it confuses some window managers.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the state may change before the deferred call runs. AppMinimize
        // then hides to the tray only if the user wants it and a tray exists.
        if (isMinimized())
            FTray->AppMinimize();
    });
}

void TZenkWin::closeEvent(QCloseEvent* event) {
    // Closed is emitted only when closing accepted the event.
    if (FClosing->CloseEvent(event))
        emit Closed();
}
