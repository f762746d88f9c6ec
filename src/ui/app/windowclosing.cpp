#include "ui/app/windowclosing.h"

#include "core/net/http.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "ui/app/checkcycle.h"
#include "ui/app/closedlg.h"
#include "ui/app/windowsession.h"
#include "ui/app/windowtray.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/entries/newpost.h"
#include "ui/mail/kmailletter.h"
#include "ui/settings/paramswin.h"
#include "ui/widgets/trayicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

const char* const TakenOverMark = "quorvelTakenOver";

} // namespace

TWindowClosing::TWindowClosing(TZenkWin& window, TGeneralParams& general)
    : Window(window)
    , General(general) {}

void TWindowClosing::NExitClick() {
    FExitRequested = true;
    Window.close();
}

bool TWindowClosing::CloseEvent(QCloseEvent* event) {
    if (Destroyed) {
        event->accept();
        return false;
    }
    if (Closing) {
        event->ignore();
        return false;
    }
    Closing = true;
    bool allowed = false;
    QtHost::Guarded(&Window, [&] { allowed = FormCloseQuery(); });
    Closing = false;
    if (!allowed) {
        event->ignore();
        return false;
    }
    FormDestroy();
    event->accept();
    return true;
}

bool TWindowClosing::FormCloseQuery() {
    TUserSession& session = Window.Session();
    if (Window.LoggedIn() && session.MyParams->ShowTips && !FExitRequested && !InSession) {
        bool showTips = true;
        const int result = TCloseDlg::Ask(&Window, showTips);
        if (Window.LoggedIn())
            session.MyParams->ShowTips = showTips;
        if (result == TCloseDlg::ResultMinimize && !Window.Tray().AppMinimize() && Window.LoggedIn() &&
            session.MyParams->MinimizeToTray)
            Window.showMinimized(); // the tray was wanted, but the desktop has none
        if (result != TCloseDlg::ResultClose)
            return false;
    }
    return LogOutForClose(!InSession);
}

bool TWindowClosing::LogOutForClose(bool ask) {
    TWindowSession& users = Window.Users();
    for (int attempt = 1; ask ? attempt <= LogoutRetries : Clock::now() < SessionDeadline; ++attempt) {
        try {
            if (users.LogOut())
                return true;
        } catch (const std::exception& e) {
            const QString login = ToQt(users.User().Login());
            const QString error = ToQt(e.what());
            if (!ask) {
                // Nobody can answer now: the program ends, and says it did not
                // save; what the editors held stays in their recovery files.
                std::fprintf(stderr,
                             "quorvel: %s\nquorvel: the data of %s could not be saved; "
                             "the recovery files of its editors are kept for the next start\n",
                             qPrintable(error), qPrintable(login));
                FSaveFailed = true;
                users.Discard();
                return true;
            }
            Window.ShowError(error);
            const int answer = Dialogs::MessageBox(
                &Window,
                Ru("Данные пользователя ") + login +
                    Ru(" не удалось сохранить, они остаются в памяти.\nЗакрыть программу без сохранения?"),
                Ru("Ошибка закрытия программы"), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return false;
            users.Discard();
            return true;
        }
        if (!ask)
            THTTPRequest::AbortAll();
        // Ending, the workers were aborted and end within moments: look often.
        TWindowSession::Pause(ask ? RetryDelayMs : std::min(RetryDelayMs, 20));
    }
    const QString text = Ru("Не удается закрыть программу.\nДождитесь окончания всех выполняемых действий и "
                            "повторите попытку");
    // Ending, EndSession reports it.
    if (ask)
        Dialogs::MessageBox(&Window, text, Ru("Ошибка закрытия программы"), QMessageBox::Warning);
    return false;
}

void TWindowClosing::FormDestroy() {
    if (Destroyed)
        return;
    Destroyed = true;
    const bool normal = !Window.isMaximized() && !Window.isMinimized();
    const QRect placement = normal ? Window.geometry() : Window.normalGeometry();
    const QPoint corner = normal ? Window.pos() : Window.normalGeometry().topLeft();
    TTrayIcon& tray = Window.Tray().Icon();
    tray.ClearAnimation();
    tray.HideIcon();
    try {
        // Only the placement: users added or deleted meanwhile by another process stay.
        General.Update([&](TGeneralParams& general) {
            general.Left = corner.x();
            general.Top = corner.y();
            general.Height = placement.height();
            general.Width = placement.width();
        });
    } catch (const std::exception& e) {
        if (InSession)
            std::fprintf(stderr, "quorvel: %s\n", qPrintable(ToQt(e.what())));
        else
            Window.ShowError(ToQt(e.what()));
    }
}

void TWindowClosing::EndSession() {
    if (Destroyed)
        return;
    if (!InSession) {
        InSession = true;
        FExitRequested = true;
        SessionDeadline = Clock::now() + std::chrono::milliseconds(EndSessionBudgetMs);
        Window.Checks().StopCheckTimer();
    }
    // Every round: a job started meanwhile (a queued publish) is cut short too.
    THTTPRequest::AbortAll();
    // Boxes opened since the last round too: a worker's failure, a question of a dialog.
    Dialogs::DismissAll();
    // A dialog's exec() on the stack may still use the user's objects: end it
    // first and come back once it has returned.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        EndedModalLoopLevel = QThread::currentThread()->loopLevel();
        EndModal(modal);
        RetryEndSession();
        return;
    }
    // A dialog that is hidden already may not have returned from its exec() yet (this
    // round runs inside its event loop); the code after the exec() and the handlers
    // queued meanwhile (a friend list job ending) still use the user's objects.
    if (EndedModalLoopLevel > 0 && QThread::currentThread()->loopLevel() >= EndedModalLoopLevel) {
        RetryEndSession();
        return;
    }
    // A settings dialog whose exec() has returned may still wait in its destructor
    // for its friend-list job: an exchange already sent is given its grace to
    // answer, and the job uses the user's settings until it ends.
    if (!Window.findChildren<TParamsWin*>().isEmpty()) {
        RetryEndSession();
        return;
    }
    if (Closing) {
        RetryEndSession();
        return;
    }
    Window.close();
    if (!Destroyed)
        GiveUp();
}

void TWindowClosing::EndModal(QWidget* modal) {
    // Taken over once: a window still open after that could not save, and what it
    // held is in the store's memory for the logout's save.
    const bool again = modal->property(TakenOverMark).toBool();
    modal->setProperty(TakenOverMark, true);
    if (auto* post = qobject_cast<TWinNewPost*>(modal))
        again ? post->Abandon() : post->TakeOver();
    else if (auto* letter = qobject_cast<TKMailLetterWin*>(modal); letter && !again)
        letter->TakeOver();
    else if (auto* params = qobject_cast<TParamsWin*>(modal))
        params->CloseUnasked();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

void TWindowClosing::RetryEndSession() {
    if (Clock::now() >= SessionDeadline)
        GiveUp();
    QTimer::singleShot(20, &Window, [this] { EndSession(); });
}

void TWindowClosing::GiveUp() {
    const QString text = Ru("Не удается закрыть программу.\nДождитесь окончания всех выполняемых действий и "
                            "повторите попытку");
    std::fprintf(stderr, "quorvel: %s\n", qPrintable(text));
    std::fflush(stderr);
    // Workers that ignore the abort hold the user's objects: saving them now could
    // race with those workers. The stores on disk are those of the last save.
    std::_Exit(1);
}
