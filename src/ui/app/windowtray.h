#pragma once

#include "core/news/notify.h"

#include <QObject>
#include <QString>

class IMainWindow;
class QMenu;
class TNewsNotification;
class TTrayIcon;

// The main window in the notification area: minimizing to the tray, coming back
// from it, the tray icon's clicks and menu, and the desktop notification of news,
// which a click answers as a click on the icon. The check cycle's signals drive
// the icon; a click asks the window for the tab of the news by a signal.
class TWindowTray : public QObject {
    Q_OBJECT
public:
    // Mouse messages of MSG_TRAY_NOTIFY (its wParam when posted through the host).
    enum : unsigned { WM_LBUTTONUP = 0x202, WM_RBUTTONUP = 0x205 };

    // trayMenu: the icon's menu, owned by the window.
    TWindowTray(IMainWindow& window, QMenu* trayMenu);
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

    // The check cycle's side of the icon: a check runs (no rest for the icon when
    // the window comes back), the eye blinks during its exchange, the news blinks
    // with its tip, a refused check's reason in the tip.
    void SetCheckRunning(bool running) { CheckRunning = running; }
    void ShowChecking();
    void ShowAtRest();
    void SignalNews(TNewsKind kind, const QString& tip);
    void SetTip(const QString& text);
    // The window closes for good: no animation, no icon.
    void PutAway();

signals:
    // A click on the icon or the notification: the tab of this kind of news (nk*).
    void NewsTabWanted(TNewsKind kind);

private:
    IMainWindow& Window;
    QMenu* TrayMenu;
    bool CheckRunning = false;
    TTrayIcon* TrayIcon;
    TNewsNotification* NewsNotification;
};
