#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TKMSendThread;
class TKMailContext;
class TWorkerRun;

// Runs the letter sending thread for the mail tab: one run at a time, counted
// among the main window's threads, with the store marked busy while it runs.
class TLetterSender {
public:
    // afterChange runs on the main thread after each change the thread makes to
    // the store, before any input can reach a letter that has moved; finished
    // runs after a run's termination handler, while a user is still logged in.
    TLetterSender(TKMailContext& context, std::function<void()> afterChange, std::function<void()> finished);
    // Waits for a running thread's end.
    ~TLetterSender();
    TLetterSender(const TLetterSender&) = delete;
    TLetterSender& operator=(const TLetterSender&) = delete;

    // MSG_SEND_LETTERS: letter is one letter of Outbox, or 0 for all of them.
    // Does nothing while the store is busy, Outbox is empty or a run goes on.
    void SendLetters(std::intptr_t letter);
    // A run has started and its termination handler has not yet run.
    bool Running() const;
    // Returns once a running thread has ended and its handler has run.
    void Wait();

private:
    class SendHost;

    void SendLettersDone();

    TKMailContext& Context;
    std::function<void()> Finished;
    std::unique_ptr<SendHost> WorkerHost;
    std::unique_ptr<TWorkerRun> Run;
};
