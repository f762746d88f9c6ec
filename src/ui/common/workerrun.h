#pragma once

#include "core/workers/thread.h"

#include <QObject>
#include <functional>
#include <memory>
#include <utility>

// How many workers a window has started and not yet seen end. While one runs,
// logout and the idle commands wait, so the user's objects outlive every worker.
class TWorkerCount : public QObject {
    Q_OBJECT
public:
    explicit TWorkerCount(QObject* parent = nullptr)
        : QObject(parent) {}

    int Running() const { return Count; }
    void Add();
    void Remove();

signals:
    // After every start and end, with the number still running.
    void Changed(int running);

private:
    int Count = 0;
};

// One worker at a time: starts it, counts it while it runs, runs its finish on
// the main thread once it has ended, and lets the owner wait for that end.
// Waiting serves the worker's synchronized calls from an event loop that its own
// end quits, never a loop of processEvents.
class TWorkerRun : public QObject {
    Q_OBJECT
public:
    // count, when given, counts this run's worker among the window's.
    explicit TWorkerRun(TWorkerCount* count = nullptr, QObject* parent = nullptr);
    // Waits for a running worker's end (its finish included).
    ~TWorkerRun() override;
    TWorkerRun(const TWorkerRun&) = delete;
    TWorkerRun& operator=(const TWorkerRun&) = delete;

    // Starts worker (made suspended); finished gets it on the main thread after
    // it has ended, once Running() is false and the count is down again, before
    // it is deleted. Its OnTerminate belongs to the run.
    template <class T> T& Start(std::unique_ptr<T> worker, std::function<void(T&)> finished) {
        T& started = *worker;
        Begin(std::move(worker), [finished = std::move(finished)](TThread& ended) {
            if (finished)
                finished(static_cast<T&>(ended));
        });
        return started;
    }

    // A worker was started and its finish has not yet run.
    bool Running() const { return Worker != nullptr; }
    TThread* Current() const { return Worker.get(); }

    // Returns once the running worker's finish has run (at once when none runs).
    void Wait();

signals:
    // After the finish of a run.
    void Ended();

private:
    void Begin(std::unique_ptr<TThread> worker, std::function<void(TThread&)> finished);
    void End();

    TWorkerCount* Count;
    std::unique_ptr<TThread> Worker;
    std::function<void(TThread&)> Finished;
};
