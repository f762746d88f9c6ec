/*
 * Drives the tray icon and the desktop news notification for the main window. The constructor
 * creates both with the window widget as parent. It routes a click on the icon or on the
 * notification into TrayNotify as a left-button-up, so both behave alike, while the icon's
 * context-menu request raises the window and pops up the tray menu. The check cycle's signals
 * reach ShowChecking, ShowAtRest, SignalNews and SetTip. The icon's NewsKind remembers which news
 * the blink is about until a left click restores the window and asks for that tab.
 */
#include "ui/app/windowtray.h"

#include "core/news/notify.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "ui/app/mainwindow.h"
#include "ui/common/caption.h"
#include "ui/common/qtext.h"
#include "ui/news/notification.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/trayicon.h"

#include <QCursor>
#include <QMainWindow>
#include <QMenu>

TWindowTray::TWindowTray(IMainWindow& window, QMenu* trayMenu)
    : Window(window)
    , TrayMenu(trayMenu) {
    QMainWindow* widget = &window.Widget();
    TrayIcon = new TTrayIcon(widget, 1046);
    TrayIcon->SetContextMenu(TrayMenu);
    // None means a left click only restores the window until SignalNews sets a kind.
    TrayIcon->NewsKind = TNewsKind::None;
    // A plain click takes the same path as a left-button-up message posted through the host.
    connect(TrayIcon, &TTrayIcon::Clicked, this, [this] { TrayNotify(WM_LBUTTONUP); });
    connect(TrayIcon, &TTrayIcon::ContextMenuRequested, this, [this](QPoint pos) {
        Window.Widget().raise();
        TrayMenu->popup(pos);
    });
    NewsNotification = new TNewsNotification(widget);
    NewsNotification->setObjectName("NewsNotification");
    connect(NewsNotification, &TNewsNotification::Activated, this, [this] { TrayNotify(WM_LBUTTONUP); });
}

bool TWindowTray::AppMinimize() {
    // The login check must come first: MyParams exists only while someone is logged in.
    if (!Window.LoggedIn() || !Window.Session().MyParams->MinimizeToTray)
        return false;
    // Without a notification area a hidden window could not come back.
    if (!TrayIcon->IsAvailable())
        return false;
    TrayIcon->ShowIcon(SmallIcon(), ProgramTitle());
    // The minimized flag is cleared before hiding, so showing the window later brings back a
    // normal window, not a minimized one.
    Window.Widget().setWindowState(Window.Widget().windowState() & ~Qt::WindowMinimized);
    Window.Widget().hide();
    return true;
}

// Unlike NOpenClick, this resets the icon's animation, picture and tip before hiding it, so news
// signalled while the window sat in the tray counts as seen.
void TWindowTray::RestoreFromTray() {
    TrayIcon->ClearAnimation();
    TrayIcon->SetIcon(SmallIcon());
    TrayIcon->SetTip(ProgramTitle());
    Window.Widget().setWindowState(Window.Widget().windowState() & ~Qt::WindowMinimized);
    Window.Widget().show();
    Window.Widget().raise();
    Window.Widget().activateWindow();
    TrayIcon->HideIcon();
}

void TWindowTray::NOpenClick() {
    Window.Widget().setWindowState(Window.Widget().windowState() & ~Qt::WindowMinimized);
    Window.Widget().show();
    Window.Widget().activateWindow();
    TrayIcon->HideIcon();
}

void TWindowTray::TrayNotify(unsigned mouseMessage) {
    if (mouseMessage == WM_LBUTTONUP) {
        // Read before RestoreFromTray resets the icon, so the signal carries the kind the icon was
        // showing. Mouse messages other than the two handled here are ignored.
        const TNewsKind kind = TrayIcon->NewsKind;
        RestoreFromTray();
        if (kind != TNewsKind::None)
            emit NewsTabWanted(kind);
    } else if (mouseMessage == WM_RBUTTONUP) {
        Window.Widget().raise();
        Window.Widget().activateWindow();
        TrayMenu->popup(QCursor::pos());
    }
}

void TWindowTray::WindowRestored() {
    // Returns early in three cases. The icon is in the tray, where restoring from the tray does
    // the reset. No animation runs. Or a check is running, whose blinking eye must keep going.
    if (TrayIcon->IsShown() || !TrayIcon->HasAnimation() || CheckRunning)
        return;
    TrayIcon->ClearAnimation();
    TrayIcon->SetIcon(SmallIcon());
    TrayIcon->SetTip(ProgramTitle());
}

void TWindowTray::StartMinimized() {
    // With a notification area the window stays hidden and only the full application icon shows;
    // without one the window goes to the taskbar minimized.
    if (TrayIcon->IsAvailable()) {
        TrayIcon->ShowIcon(AppIcon(), ProgramTitle());
        return;
    }
    // No notification area: an icon there could never be clicked.
    Window.Widget().showMinimized();
}

void TWindowTray::ShowFromOtherInstance() {
    // A hidden or minimized window goes through the full restore, which also resets the tray icon;
    // a visible one is only raised and activated.
    if (!Window.Widget().isVisible() || Window.Widget().isMinimized())
        RestoreFromTray();
    Window.Widget().raise();
    Window.Widget().activateWindow();
}

void TWindowTray::ShowChecking() {
    TrayIcon->NewAnimation();
    // One cycle of the blink: open 1000 ms, closed 150, open 300, closed 150, so 1600 ms per loop.
    TrayIcon->AddFrameFromResource(IconEyeOpen, 1000);
    TrayIcon->AddFrameFromResource(IconEyeClosed, 150);
    TrayIcon->AddFrameFromResource(IconEyeOpen, 300);
    TrayIcon->AddFrameFromResource(IconEyeClosed, 150);
    TrayIcon->StartAnimation(-1);
    TrayIcon->SetTip(Ru("Проверка комментариев"));
}

void TWindowTray::ShowAtRest() {
    TrayIcon->ClearAnimation();
    TrayIcon->SetIcon(SmallIcon());
    TrayIcon->SetTip(ProgramTitle());
}

void TWindowTray::SignalNews(TNewsKind kind, const QString& tip) {
    // NewsKind is stored before the animation starts, so a later click knows the tab. The icon
    // then alternates between transparent and the kind's icon every 600 ms.
    TrayIcon->NewsKind = kind;
    TrayIcon->NewAnimation();
    TrayIcon->AddFrameFromResource(IconTransparent, 600);
    TrayIcon->AddFrameFromResource(NewsIcon(kind), 600);
    TrayIcon->StartAnimation(-1);
    TrayIcon->SetTip(tip);
}

void TWindowTray::SetTip(const QString& text) {
    TrayIcon->SetTip(text);
}

void TWindowTray::PutAway() {
    TrayIcon->ClearAnimation();
    TrayIcon->HideIcon();
}
