#pragma once

class QGuiApplication;
class TWindowClosing;

// The ways the program is ended without the user's answer: SIGTERM, SIGINT and
// SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) and the end of the
// desktop session. Each ends the window through TWindowClosing::EndSession.
// The program and the tests install the same code.
class TEndSignals {
public:
    // Catches the signals from now on (once per process; the application object
    // must exist). One that comes before a window is there dismisses any message
    // box of the start and ends the window as soon as Install has connected it.
    // False when the pipe cannot be made (the signals keep their default action).
    static bool InstallHandlers();
    // Makes the signals end window (installing the handlers when not yet done).
    // The handler only writes a byte to a pipe; the event loop does the rest.
    static bool Install(TWindowClosing& window);
    // The session manager's commitDataRequest, and aboutToQuit, end window too.
    static void FollowDesktopSession(QGuiApplication& app, TWindowClosing& window);
};
