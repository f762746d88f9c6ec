#pragma once

class TNewsNotification;
class TTrayIcon;
class TZenkWin;
struct TMainForm;

// The main window in the notification area: minimizing to the tray, coming back
// from it, the tray icon's clicks and menu, and the desktop notification of news,
// which a click answers as a click on the icon.
class TWindowTray {
public:
    // Mouse messages of MSG_TRAY_NOTIFY (its wParam when posted through the host).
    enum : unsigned { WM_LBUTTONUP = 0x202, WM_RBUTTONUP = 0x205 };

    TWindowTray(TZenkWin& window, TMainForm& form);
    TWindowTray(const TWindowTray&) = delete;
    TWindowTray& operator=(const TWindowTray&) = delete;

    TTrayIcon& Icon() { return *TrayIcon; }
    TNewsNotification& Notification() { return *NewsNotification; }

    // Goes to the tray when a user is logged in and wants it and the desktop has a
    // notification area; false when it did not.
    bool AppMinimize();
    // Back from the tray: the icon at rest and gone, the window shown in front.
    void RestoreFromTray();
    // "&Открыть": shows the window, leaving the icon's picture and animation.
    void NOpenClick();
    // A left click restores and opens the tab of the last news; a right click
    // pops the tray menu up.
    void TrayNotify(unsigned mouseMessage);
    // The window came back from the taskbar: news signalled on its icon there has
    // been seen, so the icon goes to rest (unless it is in the tray or a check runs).
    void WindowRestored();
    // The program was started with -minimize.
    void StartMinimized();
    // A second start asked this one to come to the front.
    void ShowFromOtherInstance();

private:
    TZenkWin& Window;
    TMainForm& Form;
    TTrayIcon* TrayIcon;
    TNewsNotification* NewsNotification;
};
