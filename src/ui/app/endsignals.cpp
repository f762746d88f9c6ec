#include "ui/app/endsignals.h"

#include "ui/app/windowclosing.h"
#include "ui/common/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
// The window the signals end; none yet during the start.
QPointer<TWindowClosing> Target;
// A signal came before there was a window to end.
bool Pending = false;

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

void SignalArrived() {
    char buffer[16];
    while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (Target) {
        Target->EndSession();
        return;
    }
    // During the start: a box (a damaged file) or the password prompt must not
    // hold the end up. Without a window nobody is logged in, so the only dialog
    // there can be is the prompt, and cancelling it loses nothing.
    Pending = true;
    Dialogs::DismissAll();
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
}

} // namespace

bool TEndSignals::InstallHandlers() {
    if (SignalPipe[0] >= 0)
        return true;
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { SignalArrived(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

bool TEndSignals::Install(TWindowClosing& window) {
    if (!InstallHandlers())
        return false;
    Target = &window;
    if (Pending) {
        Pending = false;
        QTimer::singleShot(0, &window, [w = &window] { w->EndSession(); });
    }
    return true;
}

void TEndSignals::FollowDesktopSession(QGuiApplication& app, TWindowClosing& window) {
    // The desktop session ends: save everything now, the session manager may not wait.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [w = &window](QSessionManager&) { w->EndSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [w = &window] { w->EndSession(); });
}
