#include "ui/app/windowtray.h"

#include "core/news/notify.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "ui/app/mainform.h"
#include "ui/app/zenkwin.h"
#include "ui/common/caption.h"
#include "ui/friends/friendstab.h"
#include "ui/mail/kmailwin.h"
#include "ui/news/commentstab.h"
#include "ui/news/notification.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/trayicon.h"

#include <QCursor>
#include <QMenu>
#include <QTabWidget>

TWindowTray::TWindowTray(TZenkWin& window, TMainForm& form)
    : Window(window)
    , Form(form) {
    TrayIcon = new TTrayIcon(&window, 1046);
    TrayIcon->SetContextMenu(Form.TrayMenu);
    TrayIcon->NewsKind = TNewsKind::None;
    QObject::connect(TrayIcon, &TTrayIcon::Clicked, &window, [this] { TrayNotify(WM_LBUTTONUP); });
    QObject::connect(TrayIcon, &TTrayIcon::ContextMenuRequested, &window, [this](QPoint pos) {
        Window.raise();
        Form.TrayMenu->popup(pos);
    });
    NewsNotification = new TNewsNotification(&window);
    NewsNotification->setObjectName("NewsNotification");
    QObject::connect(NewsNotification, &TNewsNotification::Activated, &window, [this] { TrayNotify(WM_LBUTTONUP); });
}

bool TWindowTray::AppMinimize() {
    if (!Window.LoggedIn() || !Window.Session().MyParams->MinimizeToTray)
        return false;
    // Without a notification area a hidden window could not come back.
    if (!TrayIcon->IsAvailable())
        return false;
    TrayIcon->ShowIcon(SmallIcon(), ProgramTitle());
    Window.setWindowState(Window.windowState() & ~Qt::WindowMinimized);
    Window.hide();
    return true;
}

void TWindowTray::RestoreFromTray() {
    TrayIcon->ClearAnimation();
    TrayIcon->SetIcon(SmallIcon());
    TrayIcon->SetTip(ProgramTitle());
    Window.setWindowState(Window.windowState() & ~Qt::WindowMinimized);
    Window.show();
    Window.raise();
    Window.activateWindow();
    TrayIcon->HideIcon();
}

void TWindowTray::NOpenClick() {
    Window.setWindowState(Window.windowState() & ~Qt::WindowMinimized);
    Window.show();
    Window.activateWindow();
    TrayIcon->HideIcon();
}

void TWindowTray::TrayNotify(unsigned mouseMessage) {
    if (mouseMessage == WM_LBUTTONUP) {
        const TNewsKind kind = TrayIcon->NewsKind;
        RestoreFromTray();
        if (kind == TNewsKind::Comments)
            Form.Pages->setCurrentWidget(Form.CommentsTab);
        else if (kind == TNewsKind::Mail)
            Form.Pages->setCurrentWidget(Form.MailTab);
        else if (kind == TNewsKind::Friends)
            Form.Pages->setCurrentWidget(Form.FriendsTab);
    } else if (mouseMessage == WM_RBUTTONUP) {
        Window.raise();
        Window.activateWindow();
        Form.TrayMenu->popup(QCursor::pos());
    }
}

void TWindowTray::WindowRestored() {
    if (TrayIcon->IsShown() || !TrayIcon->HasAnimation() || Window.CheckRunning())
        return;
    TrayIcon->ClearAnimation();
    TrayIcon->SetIcon(SmallIcon());
    TrayIcon->SetTip(ProgramTitle());
}

void TWindowTray::StartMinimized() {
    if (TrayIcon->IsAvailable()) {
        TrayIcon->ShowIcon(AppIcon(), ProgramTitle());
        return;
    }
    // No notification area: an icon there could never be clicked.
    Window.showMinimized();
}

void TWindowTray::ShowFromOtherInstance() {
    if (!Window.isVisible() || Window.isMinimized())
        RestoreFromTray();
    Window.raise();
    Window.activateWindow();
}
