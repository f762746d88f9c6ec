#pragma once

class QGuiApplication;
class TZenkWin;

// The ways the program is ended without the user's answer: SIGTERM, SIGINT and
// SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) and the end of the
// desktop session. Each ends the window through TWindowClosing::EndSession.
// The program and the tests install the same code.
class TEndSignals {
public:
    // Installs the signal handlers (once per process) and makes the signals end
    // window. The handler only writes a byte to a pipe; window's event loop does
    // the rest. False when the pipe cannot be made (the signals then keep their
    // default action).
    static bool Install(TZenkWin& window);
    // The session manager's commitDataRequest, and aboutToQuit, end window too.
    static void FollowDesktopSession(QGuiApplication& app, TZenkWin& window);
};
