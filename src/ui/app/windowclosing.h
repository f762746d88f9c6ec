#pragma once

class QCloseEvent;
class TGeneralParams;
class TZenkWin;

// How the main window closes: the exit command, the close query with its dialog
// and the logout retries while workers end, the final save of zenk.cfg, and the
// end of the desktop session (or SIGTERM), which closes asking nothing.
class TWindowClosing {
public:
    static constexpr int LogoutRetries = 22;

    TWindowClosing(TZenkWin& window, TGeneralParams& general);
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
    // close like "В&ыход", asking nothing.
    void EndSession();

    // Pause between the logout attempts of closing, in milliseconds.
    int RetryDelayMs = 500;

private:
    // The logout of closing, with its retries; true when closing may go on.
    bool LogOutForClose(bool ask);

    TZenkWin& Window;
    TGeneralParams& General;
    bool FExitRequested = false;
    bool Closing = false;
    bool Destroyed = false;
    bool InSession = false;
};
