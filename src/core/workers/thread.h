#pragma once

#include "core/workers/host.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// A worker thread: created suspended, started by Resume, talks to the main thread
// through its Host.
//
// Delete a thread object in or after its termination handler (or after WaitFor):
// the destructor joins, but Execute of a subclass must not outlive the subclass.
class TThread {
public:
    explicit TThread(Host& host)
        : TheHost(host) {}
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread; later calls do nothing.
    void Resume();
    // Runs call on the main thread and waits for it.
    void Synchronize(const std::function<void()>& call) { TheHost.Synchronize(call); }
    // Asks Execute to stop; Execute polls Terminated().
    void Terminate() { TerminatedFlag = true; }
    bool Terminated() const { return TerminatedFlag; }
    // Waits until the thread has ended, termination handler included when the host
    // runs it inline. Returns at once for a thread never resumed.
    void WaitFor();
    // True once Execute has returned.
    bool Finished() const { return FinishedFlag; }
    // Message of an exception that escaped Execute; empty when none did.
    // Read it after Finished() or in the termination handler.
    const std::string& FatalMessage() const { return Fatal; }

    Host& GetHost() const { return TheHost; }

    // Run through the host's Queue after Execute has returned (on the main thread
    // in the window). Set it before Resume.
    std::function<void()> OnTerminate;

protected:
    virtual void Execute() = 0;

private:
    void Run();

    Host& TheHost;
    std::thread Worker;
    std::atomic<bool> TerminatedFlag{false};
    std::atomic<bool> FinishedFlag{false};
    std::string Fatal;
};
