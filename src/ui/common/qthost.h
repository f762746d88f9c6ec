#pragma once

#include "core/workers/host.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class QWidget;

// The message box picture for a TMsgIcon; none for anything else.
QMessageBox::Icon BoxIcon(int icon);

// The main thread as the worker threads see it in the window: synchronized calls
// run on the thread that owns this object (the GUI thread) while the worker waits,
// termination handlers and posted messages are queued to it.
//
// Create it on the GUI thread and keep it alive until every worker has ended.
class QtHost : public QObject, public Host {
    Q_OBJECT
public:
    // Receives the posted window messages on the GUI thread.
    using PostHandler = std::function<void(unsigned message, std::intptr_t wParam)>;

    explicit QtHost(QObject* parent = nullptr);

    // Runs call on the GUI thread and waits; runs it at once when already there.
    // An exception thrown by call is rethrown in the calling thread.
    void Synchronize(const std::function<void()>& call) override;
    // Runs call on the GUI thread later, from its event loop.
    void Queue(std::function<void()> call) override;
    // Hands message and wParam to the post handler from the GUI thread's event loop.
    void Post(unsigned message, std::intptr_t wParam) override;
    // A message box with an OK button, shown on the GUI thread; returns IdOk.
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;
    int PauseMs() const override { return Pause; }
    // On a worker: waits a moment before its next slice. The wake-up events of
    // calls made back to back are all run before the event loop's timers and
    // input, so without it the window would answer only after the last slice.
    void BetweenSlices() override;

    // Set before the first worker starts.
    void SetPostHandler(PostHandler handler) { Handler = std::move(handler); }
    void SetPauseMs(int ms) { Pause = ms; }
    // Parent of the message boxes shown for workers (the main window).
    void SetDialogParent(QWidget* parent) { DialogParent = parent; }

    // Runs call; an exception it throws is shown in an error box titled caption
    // instead of leaving the event loop. True when call ended normally.
    static bool Guarded(QWidget* parent, const std::function<void()>& call);

protected:
    void customEvent(QEvent* event) override;

private:
    // Runs the waiting calls in order on the GUI thread.
    void RunPending();
    // Adds call to the waiting calls and wakes the GUI thread for it.
    void Enqueue(std::function<void()> call);

    // Calls cross threads under this lock only, so the hand-over is plain C++
    // synchronization (which ThreadSanitizer sees) and the event posted to wake the
    // GUI thread carries nothing.
    std::mutex Lock;
    std::condition_variable Done;
    std::deque<std::function<void()>> Pending;

    PostHandler Handler;
    int Pause = 1000;
    QPointer<QWidget> DialogParent;
};
