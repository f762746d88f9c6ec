#pragma once

#include "core/net/connection.h"

#include <QString>
#include <QWidget>
#include <cstdint>

class Host;
class TActivityBar;
class TMyParams;
class TSendMarks;
class TWorkerCount;
struct TRecoveryFile;

// One tab of the main window, as the window knows it: the window shows its page,
// its caption and image, hands it its window messages and recovery files, and
// waits for its worker. Each tab gets what it needs of the window as a narrow
// context of its own and runs its own commands.
class TTab : public QWidget {
    Q_OBJECT
public:
    explicit TTab(QWidget* parent = nullptr)
        : QWidget(parent) {}

    // Rebuilds from the logged-in user's store (empty while nobody is logged in),
    // then reports its caption.
    virtual void Rebuild() = 0;
    // The caption and whether the image marks news, as the last rebuild left them.
    virtual QString Caption() const = 0;
    virtual bool HasNews() const = 0;
    // A window message for this tab (MSG_*); false when it is none of its own.
    virtual bool Dispatch(unsigned message, std::intptr_t wParam) {
        (void)message;
        (void)wParam;
        return false;
    }
    // The editor on what a recovery file of this tab's kind kept; false when it
    // cannot open now (the file is left for later).
    virtual bool RestoreEditor(const TRecoveryFile& file) {
        (void)file;
        return false;
    }
    // The tab's worker runs; returns once it has ended and its handler has run.
    virtual bool Busy() const { return false; }
    virtual void WaitForWorker() {}
    // The enable rules of its commands that follow its own state.
    virtual void UpdateCommands() {}

signals:
    // The caption or the image changed.
    void CaptionChanged();
};

// What a tab that sends items needs of the main window.
class TTabContext {
public:
    virtual ~TTabContext() = default;
    virtual bool LoggedIn() const = 0;
    // The logged-in user's settings and marks; asked for only while LoggedIn.
    virtual TMyParams& Params() = 0;
    virtual TSendMarks& SendMarks() = 0;
    // The main thread as workers see it; window messages are posted through it.
    virtual Host& MainHost() = 0;
    virtual TActivityBar* ActivityBar() = 0;
    // Where a job connects; by default the current service without a proxy.
    virtual TConnectionSettings Connection() const { return TConnectionSettings::Current(nullptr); }
    // The window's count of running workers (the idle rule).
    virtual TWorkerCount& Workers() = 0;
};
