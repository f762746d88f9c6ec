/*
 * Runs the periodic news check of the logged-in user. A QTimer paced by the user's CheckInterval
 * starts a TWindowCheckThread through a TWorkerRun, with at most one check running at a time.
 * Before each run the friends' new-post counters are saved. When the run ends, CheckFinished
 * compares them with the new counters, builds a TFreshNews and hands it to NotifyNews, which asks
 * DecideNews whether to signal. Refusals and failures are logged, and a refusal of a check the
 * user asked for is also shown in a box, once for each login.
 */
#include "ui/app/checkcycle.h"

#include "core/net/connection.h"

#include "core/mail/kmail.h"
#include "core/net/http.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/news/notify.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "ui/app/mainwindow.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/workerrun.h"
#include "ui/widgets/progressbar.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

// The news check with the window's side of its work (the tray's eye blinks).
class TWindowCheckThread : public TCheckThread {
public:
    TWindowCheckThread(TCheckCycle& cycle, IMainWindow& window, TMyParams& params, TCommentList& comments,
                       TKMailBox& box, std::uint8_t kinds)
        : TCheckThread(window.Host(), params, comments, box, kinds, window.Connection())
        , Cycle(cycle) {}

protected:
    // The cycle's signals go out around the base class's own start and finish steps, so listeners
    // hear of the work while it runs.
    void StartWork() override {
        emit Cycle.WorkStarted();
        TCheckThread::StartWork();
    }

    void FinishWork() override {
        emit Cycle.WorkFinished();
        TCheckThread::FinishWork();
    }

private:
    TCheckCycle& Cycle;
};

// A service on this machine (the demo's) answers without any network.
bool ServiceIsLocal() {
    const std::string& host = CurrentService().Host;
    // A prefix test: any host starting with "127." counts, as do localhost and ::1; other names
    // that happen to point at this machine do not.
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

} // namespace

// OnlineProbe and Alert start as the real checks; StartCheck still falls back to IsOnline if
// OnlineProbe is ever empty, and NotifyNews skips an empty Alert.
TCheckCycle::TCheckCycle(IMainWindow& window)
    : OnlineProbe([] { return IsOnline() || ServiceIsLocal(); })
    , Alert([](QWidget* widget) { QApplication::alert(widget); })
    , Window(window)
    , CheckRun(std::make_unique<TWorkerRun>(&window.Workers())) {
    // Parented to the window's widget, so it goes away with the window; each tick runs through
    // QtHost::Guarded.
    CheckTimer = new QTimer(&window.Widget());
    CheckTimer->setObjectName("CheckTimer");
    connect(CheckTimer, &QTimer::timeout, this,
            [this] { QtHost::Guarded(&Window.Widget(), [this] { CheckTimerTimer(); }); });
}

TCheckCycle::~TCheckCycle() = default;

void TCheckCycle::ArmCheckTimer() {
    if (!Window.Session().LoggedIn())
        return;
    const TMyParams& params = *Window.Session().MyParams;
    // A damaged user.cfg must not make the timer fire without pause or overflow.
    const long long minutes = std::max<long long>(1, params.CheckInterval);
    // E.g. an interval of 0 becomes 1 minute, or 60000 ms; 100000 minutes would be 6,000,000,000
    // ms and is clamped to INT_MAX.
    CheckTimer->setInterval(static_cast<int>(std::min<long long>(minutes * 60000, INT_MAX)));
    // start restarts a running timer, so arming again after a settings change begins a full new
    // interval.
    if (params.CheckMessages)
        CheckTimer->start();
    else
        CheckTimer->stop();
}

void TCheckCycle::StopCheckTimer() {
    CheckTimer->stop();
}

void TCheckCycle::SessionStarted() {
    ArmCheckTimer();
    // Checks at once instead of a whole interval after login, as long as CheckMessages is on.
    CheckTimerTimer();
}

void TCheckCycle::CheckTimerTimer() {
    if (!Window.LoggedIn())
        return;
    const TMyParams& params = *Window.Session().MyParams;
    if (!params.CheckMessages)
        return;
    StartCheck(CheckKinds(params));
}

void TCheckCycle::StartCheck(std::uint8_t kinds, bool asked) {
    // Does nothing while logged out, while a check is running, or while offline, and a service on
    // this machine counts as online.
    if (!Window.LoggedIn() || CheckRun->Running() || !(OnlineProbe ? OnlineProbe() : IsOnline()))
        return;
    // Kept for CheckFinished: a refusal gets a box only for a check the user asked for.
    CheckAsked = asked;
    TUserSession& session = Window.Session();
    // Letters and comments the check adds it reports itself; only the friends'
    // counters are compared, a walk of the friend list, never of the mailbox.
    Before = TBefore();
    // A friend missing from this map later counts from 0, so all the new posts of a friend the
    // check adds are reported.
    for (const TFriend& item : session.MyParams->Friends.Items)
        Before.NewPosts[item.Id] = item.NewPosts;
    auto thread = std::make_unique<TWindowCheckThread>(*this, Window, *session.MyParams, *session.CommentList,
                                                       *session.KMailBox, kinds);
    thread->ActivityBar = Window.ActivityBar();
    CheckRun->Start<TCheckThread>(std::move(thread), [this](TCheckThread& ended) { CheckFinished(ended); });
    emit RunningChanged(true);
}

void TCheckCycle::CheckFinished(TCheckThread& ended) {
    // The results are copied or moved out of the thread before the signals run, so nothing below
    // reads the ended thread.
    const std::string failure = ended.Failure;
    const std::string refusal = ended.Refusal;
    std::vector<TFreshNews::Item> letters = std::move(ended.NewLetters);
    emit RunningChanged(false);
    emit NewsChecked();
    // If the user logged out in the meantime, an empty TFreshNews goes in, so nothing fresh is
    // told.
    NotifyNews(Window.LoggedIn() ? FreshNews(std::move(letters)) : TFreshNews());
    // A refusal outranks a failure; a check that ended with neither is not logged here.
    if (!refusal.empty())
        ReportRefusal(refusal, CheckAsked);
    else if (!failure.empty())
        Window.LogLine(Ru("Проверка прервана: ") + ToQt(failure));
}

void TCheckCycle::ReportRefusal(const std::string& refusal, bool asked) {
    const QString text = Ru("Проверка не выполнена: ") + ToQt(refusal);
    emit RefusalReported(text);
    Window.LogLine(text);
    // A box for every timer tick would pile up while the user is away.
    if (!asked || !Window.LoggedIn() || FailureShownTo == Window.Session().Login())
        return;
    // Once a box has been shown to a login, later refusals for that login are only logged.
    FailureShownTo = Window.Session().Login();
    Dialogs::MessageBox(&Window.Widget(), text, Ru("Ошибка"), QMessageBox::Warning);
}

TFreshNews TCheckCycle::FreshNews(std::vector<TFreshNews::Item> letters) const {
    TFreshNews fresh;
    TUserSession& session = Window.Session();
    fresh.Letters = std::move(letters);
    for (const TComment& comment : session.CommentList->NewComments())
        fresh.Comments.push_back({comment.UserName, comment.CommentText});
    for (const TFriend& item : session.MyParams->Friends.Items) {
        const auto before = Before.NewPosts.find(item.Id);
        // E.g. 5 before and 8 now gives 3; an unchanged or lower counter gives 0 or less and is
        // skipped.
        const std::int32_t added = item.NewPosts - (before == Before.NewPosts.end() ? 0 : before->second);
        if (added > 0) {
            fresh.Friends.push_back({item.Name, std::to_string(added)});
            fresh.FriendEntries += added;
        }
    }
    return fresh;
}

bool TCheckCycle::NotifyNews(const TFreshNews& fresh) {
    TNewsState state;
    state.LoggedIn = Window.LoggedIn();
    // A minimized window shows no tab captions either.
    QWidget& widget = Window.Widget();
    // Read once and used twice: a minimized window counts as not visible, yet it can still get the
    // taskbar alert below.
    const bool minimized = widget.isMinimized();
    state.WindowVisible = widget.isVisible() && !minimized;
    if (state.LoggedIn) {
        const TUserSession& session = Window.Session();
        state.FlashIcon = session.MyParams->FlashIcon;
        state.UnreadCount = session.KMailBox->Inbox.UnreadCount();
        // The kept comments were signalled by the check that brought them.
        state.CommentCount = session.CommentList->NewCount();
        state.FriendsHaveNew = FriendsHaveNewPosts(session.MyParams->Friends);
    }
    const TNewsSignal news = DecideNews(state);
    // With no news, the tray gets no signal and nothing is told.
    if (news.Kind == TNewsKind::None)
        return false;
    emit NewsSignalled(news.Kind, ToQt(news.Tip));
    // The signal goes out whenever DecideNews finds news; the summary goes out only when this
    // check brought something fresh.
    if (!fresh.Empty()) {
        const TNewsMessage message = DescribeNews(fresh);
        emit NewsToTell(ToQt(message.Summary), ToQt(message.Body));
    }
    // The alert is only for a window that is shown but minimized.
    if (minimized && widget.isVisible() && Alert)
        Alert(&widget);
    return true;
}

void TCheckCycle::WaitForCheck() {
    CheckRun->Wait();
}

bool TCheckCycle::CheckRunning() const {
    return CheckRun->Running();
}
