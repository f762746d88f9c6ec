#pragma once

// The main window as the window tests drive it: the shared set-up, a window made
// for tests, and how a test finds the form's widgets and actions (by objectName,
// the form's designer name).

#include "core/storage/paths.h"
#include "support/uihome.h"
#include "ui/app/checkcycle.h"
#include "ui/app/windowclosing.h"
#include "ui/app/windowsession.h"
#include "ui/app/windowtray.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/progressbar.h"
#include "ui/widgets/trayicon.h"

#include <QAction>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>

// What every window test sets up: a temporary home, message boxes answered at
// once and recorded, no splash pauses. Start() in initTestCase, Reset() in init.
struct WindowTestHome {
    QTemporaryDir Home;

    bool Start() {
        if (!Home.isValid())
            return false;
        UseTestHome(Home);
        Dialogs::SetAutoAnswer(true);
        TWindowSession::SplashPauseMs = 0;
        return true;
    }

    // An empty program folder and no message boxes shown, for the next test.
    static void Reset() {
        QDir(Folder()).removeRecursively();
        ProgramFolder();
        Dialogs::ClearShown();
        Dialogs::StopDismissing();
    }

    static QString Folder() { return QString::fromStdString(ProgramFolder()); }
};

// A main window that is always online and retries the logout of closing at once;
// its workers pause pauseMs around each exchange.
inline std::unique_ptr<TZenkWin> NewTestWindow(int pauseMs = 0) {
    auto window = std::make_unique<TZenkWin>();
    window->Host().SetPauseMs(pauseMs);
    window->Closing().RetryDelayMs = 1;
    window->Checks().OnlineProbe = [] { return true; };
    return window;
}

// The child of root with that objectName; a missing one ends the test program
// naming it, rather than crashing on a null pointer.
template <class T> T* Named(const QObject* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

inline QAction* ActionOf(const TZenkWin& window, const char* name) {
    return Named<QAction>(&window, name);
}

// PageControl1 and its four sheets: RecordsSheet, FriendsSheet, CommentsSheet, KMailSheet.
inline QTabWidget* PagesOf(const TZenkWin& window) {
    return Named<QTabWidget>(&window, "PageControl1");
}
inline QWidget* SheetOf(const TZenkWin& window, const char* name) {
    return Named<QWidget>(&window, name);
}
inline QString CurrentSheetName(const TZenkWin& window) {
    QWidget* current = PagesOf(window)->currentWidget();
    return current ? current->objectName() : QString();
}
inline void ShowSheet(const TZenkWin& window, const char* name) {
    PagesOf(window)->setCurrentWidget(SheetOf(window, name));
}
inline QString TabCaption(const TZenkWin& window, const char* sheet) {
    QTabWidget* pages = PagesOf(window);
    return pages->tabText(pages->indexOf(SheetOf(window, sheet)));
}
inline QIcon TabIcon(const TZenkWin& window, const char* sheet) {
    QTabWidget* pages = PagesOf(window);
    return pages->tabIcon(pages->indexOf(SheetOf(window, sheet)));
}

// The items of "Сменить пользователя" (NChangeUser) or "Удалить пользователя" (NDeleteUser).
inline QList<QAction*> UserItems(const TZenkWin& window, const char* menu) {
    return Named<QMenu>(&window, menu)->actions();
}

// Whether the activity bar under the logo is up.
// The tray blinks for news: the empty frame, then icon, over and over.
inline bool BlinksWith(TZenkWin& window, int icon) {
    const std::vector<TAnimationFrame>* frames = window.Tray().Icon().AnimationFrames();
    return frames && frames->size() == 2 && window.Tray().Icon().Repeats() == -1 &&
           (*frames)[0].Icon.cacheKey() == ResourceIcon(IconTransparent).cacheKey() &&
           (*frames)[1].Icon.cacheKey() == ResourceIcon(icon).cacheKey();
}

inline bool ActivityBarShown(TZenkWin& window) {
    return window.ActivityBar()->isVisibleTo(Named<QWidget>(&window, "LogoPanel"));
}

// "В&ыход" from the menu: true when the window closed for good.
inline bool ExitByMenu(TZenkWin& window) {
    bool closed = false;
    const auto connection = QObject::connect(&window, &TZenkWin::Closed, [&closed] { closed = true; });
    window.Closing().NExitClick();
    QObject::disconnect(connection);
    return closed;
}
