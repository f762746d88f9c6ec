#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class QWidget;
class TCheckThread;
class TZenkWin;
struct TMainForm;

// The periodic news check of the main window: the check timer, starting the check
// thread (at most one at a time, only online), the rebuild of the tabs when it
// ends, and the news signal of the tray icon and the desktop notification.
class TCheckCycle {
public:
    TCheckCycle(TZenkWin& window, TMainForm& form);
    ~TCheckCycle();
    TCheckCycle(const TCheckCycle&) = delete;
    TCheckCycle& operator=(const TCheckCycle&) = delete;

    // A news check thread runs; a second one is not started.
    bool CheckRunning() const { return FCheckRunning; }

    // Enabled = CheckMessages, interval = CheckInterval minutes (at least one).
    void ArmCheckTimer();
    void StopCheckTimer();
    // The timer's tick: a check of the kinds the user's settings ask for.
    void CheckTimerTimer();
    // Starts a check of kinds unless nobody is logged in, one runs or we are offline.
    void StartCheck(std::uint8_t kinds);
    // The tray blinks (and the desktop is told) when the window is hidden or
    // minimized and there is news; a minimized window also asks the taskbar for
    // attention, the signal left where no notification area shows the tray.
    // True when it signalled.
    bool NotifyNews();

    // Answers IsOnline for StartCheck; tests replace it.
    std::function<bool()> OnlineProbe;
    // Asks the desktop to draw attention to the window (QApplication::alert);
    // tests replace it.
    std::function<void(QWidget*)> Alert;

private:
    // The check thread's termination handler, on the main thread.
    void CheckFinished();

    TZenkWin& Window;
    TMainForm& Form;
    QTimer* CheckTimer;
    std::unique_ptr<TCheckThread> CheckThread;
    bool FCheckRunning = false;
};
