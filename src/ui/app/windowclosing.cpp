#include "ui/app/windowclosing.h"

#include "core/net/http.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "ui/app/closedlg.h"
#include "ui/app/mainwindow.h"
#include "ui/app/windowsession.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/takeover.h"
#include "ui/settings/paramswin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMainWindow>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

const char* const TakenOverMark = "quorvelTakenOver";

} // namespace

TWindowClosing::TWindowClosing(IMainWindow& window, TGeneralParams& general, IClosingPeers& peers)
    : Window(window)
    , General(general)
    , Peers(peers) {}

void TWindowClosing::NExitClick() {
    FExitRequested = true;
    Window.Widget().close();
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
    QtHost::Guarded(&Window.Widget(), [&] { allowed = FormCloseQuery(); });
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
        const int result = TCloseDlg::Ask(&Window.Widget(), showTips);
        if (Window.LoggedIn())
            session.MyParams->ShowTips = showTips;
        if (result == TCloseDlg::ResultMinimize && !Peers.AppMinimize() && Window.LoggedIn() &&
            session.MyParams->MinimizeToTray)
            Window.Widget().showMinimized(); // the tray was wanted, but the desktop has none
        if (result != TCloseDlg::ResultClose)
            return false;
    }
    return LogOutForClose(!InSession);
}

bool TWindowClosing::LogOutForClose(bool ask) {
    for (int attempt = 1; ask ? attempt <= LogoutRetries : Clock::now() < SessionDeadline; ++attempt) {
        try {
            if (Peers.LogOut())
                return true;
        } catch (const std::exception& e) {
            const QString login = ToQt(Peers.Login());
            const QString error = ToQt(e.what());
            if (!ask) {
                // Nobody can answer now: the program ends, and says it did not
                // save; what the editors held stays in their recovery files.
                std::fprintf(stderr,
                             "quorvel: %s\nquorvel: the data of %s could not be saved; "
                             "the recovery files of its editors are kept for the next start\n",
                             qPrintable(error), qPrintable(login));
                FSaveFailed = true;
                Peers.Discard();
                return true;
            }
            Window.ShowError(error);
            const int answer = Dialogs::MessageBox(
                &Window.Widget(),
                Ru("Данные пользователя ") + login +
                    Ru(" не удалось сохранить, они остаются в памяти.\nЗакрыть программу без сохранения?"),
                Ru("Ошибка закрытия программы"), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return false;
            Peers.Discard();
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
        Dialogs::MessageBox(&Window.Widget(), text, Ru("Ошибка закрытия программы"), QMessageBox::Warning);
    return false;
}

void TWindowClosing::FormDestroy() {
    if (Destroyed)
        return;
    Destroyed = true;
    const bool normal = !Window.Widget().isMaximized() && !Window.Widget().isMinimized();
    const QRect placement = normal ? Window.Widget().geometry() : Window.Widget().normalGeometry();
    const QPoint corner = normal ? Window.Widget().pos() : Window.Widget().normalGeometry().topLeft();
    emit Destroying();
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
        emit EndingStarted();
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
    if (!Window.Widget().findChildren<TParamsWin*>().isEmpty()) {
        RetryEndSession();
        return;
    }
    if (Closing) {
        RetryEndSession();
        return;
    }
    Window.Widget().close();
    if (!Destroyed)
        GiveUp();
}

void TWindowClosing::EndModal(QWidget* modal) {
    // Taken over once: a window still open after that could not save, and what it
    // held is in the store's memory for the logout's save.
    const bool again = modal->property(TakenOverMark).toBool();
    modal->setProperty(TakenOverMark, true);
    if (auto* editor = dynamic_cast<ITakeOver*>(modal))
        again ? editor->GiveUpSafely() : editor->TakeOverSafely();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

void TWindowClosing::RetryEndSession() {
    if (Clock::now() >= SessionDeadline)
        GiveUp();
    QTimer::singleShot(20, &Window.Widget(), [this] { EndSession(); });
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
