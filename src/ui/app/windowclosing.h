#pragma once

#include <QObject>
#include <chrono>
#include <string>

class IMainWindow;
class QCloseEvent;
class QWidget;
class TGeneralParams;

// What closing needs of the other parts of the window.
class IClosingPeers {
public:
    virtual ~IClosingPeers() = default;
    // The session's logout: false while workers run; raises when a save fails.
    virtual bool LogOut() = 0;
    // Drops the logged-in user's objects unsaved.
    virtual void Discard() = 0;
    virtual std::string Login() = 0;
    // Goes to the tray; false when it did not.
    virtual bool AppMinimize() = 0;
};

// How the main window closes: the exit command, the close query with its dialog
// and the logout retries while workers end, the final save of zenk.cfg, and the
// end of the desktop session (or SIGTERM), which closes asking nothing.
class TWindowClosing : public QObject {
    Q_OBJECT
public:
    static constexpr int LogoutRetries = 22;

    TWindowClosing(IMainWindow& window, TGeneralParams& general, IClosingPeers& peers);
    TWindowClosing(const TWindowClosing&) = delete;
    TWindowClosing& operator=(const TWindowClosing&) = delete;

    // The user chose "В&ыход": closing skips the close dialog from now on.
    bool ExitRequested() const { return FExitRequested; }

    // "В&ыход" in the main menu and the tray menu.
    void NExitClick();
    // The window's close event: true when the window closes for good.
    bool CloseEvent(QCloseEvent* event);
    // True when the window may close; asks the close dialog and logs out.
    bool FormCloseQuery();
    // Stores the placement and writes zenk.cfg; runs once.
    void FormDestroy();
    // The desktop session ends or the process got SIGTERM: log out, save and
    // close like "В&ыход", asking nothing, within EndSessionBudgetMs. Open
    // editors are taken over, the settings dialog is cancelled, message boxes
    // are dismissed and running exchanges are cut short. When workers still run
    // at the end of the budget, the process ends with a message on stderr.
    void EndSession();
    // True once EndSession has begun.
    bool Ending() const { return InSession; }
    // EndSession could not write the user's files: the program must end non-zero.
    bool SaveFailed() const { return FSaveFailed; }

    // Pause between the logout attempts of closing, in milliseconds.
    int RetryDelayMs = 500;
    // How long EndSession may take before it gives up; the desktop kills a
    // program that takes longer than a few seconds anyway.
    int EndSessionBudgetMs = 4000;

signals:
    // The end of the session has begun: no more checks.
    void EndingStarted();
    // The window closes for good: the tray icon goes.
    void Destroying();

private:
    // The logout of closing, with its retries; true when closing may go on.
    bool LogOutForClose(bool ask);
    // Ends the innermost modal window of EndSession as the program ending asks.
    void EndModal(QWidget* modal);
    // EndSession again in a moment, or GiveUp once the budget is spent.
    void RetryEndSession();
    [[noreturn]] void GiveUp();

    IMainWindow& Window;
    TGeneralParams& General;
    IClosingPeers& Peers;
    bool FExitRequested = false;
    bool Closing = false;
    bool Destroyed = false;
    bool InSession = false;
    bool FSaveFailed = false;
    std::chrono::steady_clock::time_point SessionDeadline;
    // The event loop level at which a modal window was last ended: its exec() is on
    // the stack until the loop level drops below this.
    int EndedModalLoopLevel = 0;
};
