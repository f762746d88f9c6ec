#include "ui/common/workerrun.h"

#include <QEventLoop>
#include <stdexcept>

void TWorkerCount::Add() {
    ++Count;
    emit Changed(Count);
}

void TWorkerCount::Remove() {
    --Count;
    emit Changed(Count);
}

TWorkerRun::TWorkerRun(TWorkerCount* count, QObject* parent)
    : QObject(parent)
    , Count(count) {}

TWorkerRun::~TWorkerRun() {
    // The termination handler uses this object: serve the worker until it has run.
    Wait();
}

void TWorkerRun::Begin(std::unique_ptr<TThread> worker, std::function<void(TThread&)> finished) {
    if (Worker)
        throw std::logic_error("a worker of this run is still running");
    Worker = std::move(worker);
    Finished = std::move(finished);
    Worker->OnTerminate = [this] { End(); };
    if (Count)
        Count->Add();
    Worker->Resume();
}

void TWorkerRun::End() {
    // Running() is false and the count down before the finish looks at the window.
    std::unique_ptr<TThread> ended = std::move(Worker);
    std::function<void(TThread&)> finished = std::move(Finished);
    ended->WaitFor();
    if (Count)
        Count->Remove();
    try {
        if (finished)
            finished(*ended);
    } catch (...) {
        emit Ended();
        throw;
    }
    emit Ended();
}

void TWorkerRun::Wait() {
    if (!Worker)
        return;
    QEventLoop loop;
    connect(this, &TWorkerRun::Ended, &loop, &QEventLoop::quit);
    loop.exec();
}
