#pragma once

#include "core/news/notify.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class IMainWindow;
class QTimer;
class QWidget;
class TCheckThread;
class TWorkerRun;

// The periodic news check of the main window: the check timer, starting the check
// thread (at most one at a time, only online), and what it brought: the tabs
// rebuilt and the news signal of the tray icon and the desktop notification,
// which it asks for by its signals.
class TCheckCycle : public QObject {
    Q_OBJECT
public:
    explicit TCheckCycle(IMainWindow& window);
    ~TCheckCycle();
    TCheckCycle(const TCheckCycle&) = delete;
    TCheckCycle& operator=(const TCheckCycle&) = delete;

    // A news check thread runs; a second one is not started.
    bool CheckRunning() const;

    // Enabled = CheckMessages, interval = CheckInterval minutes (at least one).
    void ArmCheckTimer();
    void StopCheckTimer();
    // Somebody logged in: the timer armed, and a check at once when checking is on.
    void SessionStarted();
    // The timer's tick: a check of the kinds the user's settings ask for.
    void CheckTimerTimer();
    // Starts a check of kinds unless nobody is logged in, one runs or we are offline.
    // asked: the user asked for it (F5, "Проверить почту"); its failure may
    // then be shown in a box.
    void StartCheck(std::uint8_t kinds, bool asked = false);
    // The tray blinks when the window is hidden or minimized and there is news; a
    // minimized window also asks the taskbar for attention, the signal left where
    // no notification area shows the tray. The desktop is told only of what the
    // check brought (fresh), never again of what it already knew. True when it
    // signalled.
    bool NotifyNews(const TFreshNews& fresh = TFreshNews());
    // Returns once a running check has ended and its handler has run.
    void WaitForCheck();

    // Whether StartCheck may go on: IsOnline, or a service on this machine (the
    // demo's) that needs no network. Tests replace it.
    std::function<bool()> OnlineProbe;
    // Asks the desktop to draw attention to the window (QApplication::alert);
    // tests replace it.
    std::function<void(QWidget*)> Alert;

signals:
    // A check was started, or its termination handler runs (CheckRunning).
    void RunningChanged(bool running);
    // The check thread begins and ends its exchange (the tray's eye blinks meanwhile).
    void WorkStarted();
    void WorkFinished();
    // A check has ended: the tabs show what it brought.
    void NewsChecked();
    // News to signal in the tray: its kind, the icon blinking and the tip.
    void NewsSignalled(TNewsKind kind, const QString& tip);
    // What a check brought, for the desktop notification.
    void NewsToTell(const QString& summary, const QString& body);
    // A refused check: why, for the tray tip.
    void RefusalReported(const QString& text);

private:
    // The check thread's termination handler, on the main thread.
    void CheckFinished(TCheckThread& ended);
    // A check the service refused (a wrong password): the tray tip and the log say
    // why, and the first such check the user asked for in a session also says it
    // in a box. Other failures of a check go to the log only.
    void ReportRefusal(const std::string& refusal, bool asked);

    IMainWindow& Window;
    QTimer* CheckTimer;
    std::unique_ptr<TWorkerRun> CheckRun;
    bool CheckAsked = false;
    // What the user had when the check started, to tell what it brought.
    struct TBefore {
        std::unordered_map<std::int32_t, std::int32_t> NewPosts; // by friend Id
    } Before;
    // letters: what the check added to Inbox (TCheckThread::NewLetters).
    TFreshNews FreshNews(std::vector<TFreshNews::Item> letters) const;
    // The login whose refused check was shown in a box (once per login session).
    std::string FailureShownTo;
};
