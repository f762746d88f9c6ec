#pragma once

#include "core/workers/host.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// The thread rule: one rule for every store and every worker.
//
// The stores (entries TPostList, comments TCommentList, mail TKMailBox, the
// friend list and the settings TMyParams) belong to the main thread. A worker
// reads what it needs from them, and applies what it brings back, only inside
// Synchronize, which runs on the main thread; in between it works on its own
// copies (the request, the parsed reply, a snapshot of a file's bytes). So no
// store has a lock: whatever the main thread does with a store, walking it to
// paint a list included, can never meet a worker's change, and the main thread
// never waits for a network operation.
//
// What stays, and why:
// - The Busy flags of TPostList and TKMailBox and the Sending marks of entries
//   and letters are no locks. A publishing or sending run spans many
//   synchronized calls and keeps positions into the store between them; the
//   flags, set and cleared inside those calls and read on the main thread, keep
//   the window from editing, deleting or opening what the run will come back to.
// - The window's CheckRunning and its count of running workers keep the per-user
//   stores alive while a worker runs (logout and the settings wait for 0).
// - SaveOrder (core/storage/recordfile.h) orders the saves of one file when the
//   bytes are taken in Synchronize and written on the worker (the news check's
//   save of kmail.bin): an older snapshot never replaces a newer file.
// - The hosts' own locks: InlineHost runs the synchronized calls of several
//   workers one at a time, which makes the holder "the main thread" for the
//   command line and the tests; read a store there only after the worker has
//   ended, or inside the host's Synchronize.
//
// What went: the lock of the entries store and the one of the comment list
// (Enter/Leave): with every change inside Synchronize only the main thread ever
// took them.
//
// A synchronized call stalls the window for as long as it runs: keep it to
// copying and applying, and leave disk and network work to the worker.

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
    // One slice of a long job: Synchronize, then the window's turn.
    void SynchronizeSlice(const std::function<void()>& call) {
        TheHost.Synchronize(call);
        TheHost.BetweenSlices();
    }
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
