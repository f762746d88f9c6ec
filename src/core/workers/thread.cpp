#include "core/workers/thread.h"

#include <exception>
#include <future>
#include <utility>

TThread::~TThread() {
    if (!Worker.joinable())
        return;
    // A termination handler run inline may delete its own thread object; a thread
    // cannot join itself, and Run touches nothing after handing the handler over.
    if (Worker.get_id() == std::this_thread::get_id())
        Worker.detach();
    else
        Worker.join();
}

void TThread::Resume() {
    if (Worker.joinable() || FinishedFlag)
        return;
    // The thread waits until Worker is assigned: it may end, and even delete this
    // object, before the assignment would otherwise be done.
    std::promise<void> assigned;
    Worker = std::thread([this, ready = assigned.get_future()] {
        ready.wait();
        Run();
    });
    assigned.set_value();
}

void TThread::WaitFor() {
    if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id())
        Worker.join();
}

void TThread::Run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        Fatal = e.what();
        if (Fatal.empty())
            Fatal = "Unknown error";
    } catch (...) {
        Fatal = "Unknown error";
    }
    Host& host = TheHost;
    std::function<void()> handler = std::move(OnTerminate);
    FinishedFlag = true;
    // From here on the object may already be gone (the handler may delete it).
    if (handler) {
        try {
            host.Queue(std::move(handler));
        } catch (...) {
            // A failing handler must not take the process down with it.
        }
    }
}
