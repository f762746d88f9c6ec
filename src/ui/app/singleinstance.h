#pragma once

#include "core/storage/instancelock.h"

#include <QLocalServer>
#include <QString>

class TWindowTray;

// One window per user and per program folder. A start first asks the window
// listening on the user's socket (in the runtime folder) to come to the front.
// Failing that it takes the lock of the program folder (window.lock); when another
// process holds it (started with another runtime folder: su, ssh, cron), it asks
// that one, at the address recorded in the lock file, and otherwise refuses: two
// windows writing the same files lose data.
class TSingleInstance {
public:
    enum class TStart {
        Run,        // this start is the window
        HandedOver, // a running window was asked to show itself: end with 0
        Refused     // the data is in use and its window cannot be reached: end with 1
    };

    // Raises Exception when the runtime folder is unusable. On Refused, Error
    // says why, for stderr.
    TStart Claim();
    // Brings window to the front when a later start asks.
    void Serve(TWindowTray& window);

    QString Error;

private:
    QString Name; // full path of the user's socket
    QLocalServer Server;
    TInstanceLock Lock;
};
