#include "ui/app/endsignals.h"

#include "ui/app/windowclosing.h"
#include "ui/app/zenkwin.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

bool InstallHandlers() {
    if (SignalPipe[0] >= 0)
        return true;
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

} // namespace

bool TEndSignals::Install(TZenkWin& window) {
    if (!InstallHandlers())
        return false;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [w = &window] {
        char buffer[16];
        while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        w->Closing().EndSession();
    });
    return true;
}

void TEndSignals::FollowDesktopSession(QGuiApplication& app, TZenkWin& window) {
    // The desktop session ends: save everything now, the session manager may not wait.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [w = &window](QSessionManager&) { w->Closing().EndSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [w = &window] { w->Closing().EndSession(); });
}
