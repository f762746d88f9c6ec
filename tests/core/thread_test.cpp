/*
 * Tests the TThread lifecycle through LambdaThread, whose Execute runs a body given by the test,
 * and the InlineHost that every thread here uses. A thread does nothing until Resume starts
 * Execute on another OS thread. OnTerminate runs after Execute returns, even when it throws, and
 * sees the kept message in FatalMessage; WaitFor blocks until all of this is over. Further tests
 * cover Terminate as a flag that Execute polls, a destructor that waits, a handler that deletes
 * its own thread, Synchronize keeping calls from overlapping, and the host recording posts and
 * message boxes.
 */
#include "core/error.h"
#include "core/text/cp1251.h"
#include "core/workers/host.h"
#include "core/workers/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A thread whose Execute is whatever the test gives it.
class LambdaThread : public TThread {
public:
    LambdaThread(Host& host, std::function<void(LambdaThread&)> body)
        : TThread(host)
        , Body(std::move(body)) {}
    // Waits here, while Body is still alive: by the time the base destructor runs, this subclass's
    // members are already gone, and a running worker would call a destroyed Body.
    ~LambdaThread() override { WaitFor(); }

protected:
    void Execute() override { Body(*this); }

private:
    std::function<void(LambdaThread&)> Body;
};

TEST(ThreadTest, RunsNothingUntilResumedThenExecuteBeforeTerminationHandler) {
    InlineHost host;
    std::mutex lock;
    std::vector<std::string> events;
    auto log = [&](const std::string& event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    };
    std::thread::id executeThread;
    LambdaThread thread(host, [&](LambdaThread&) {
        executeThread = std::this_thread::get_id();
        log("execute");
    });
    // Reading Finished inside the handler shows that the handler runs only after the thread counts
    // as finished.
    thread.OnTerminate = [&] { log(thread.Finished() ? "terminate after finish" : "terminate early"); };

    // Gives a thread that started too early time to log something before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(events.empty());
    }
    EXPECT_FALSE(thread.Finished());

    thread.Resume();
    thread.Resume(); // a second Resume starts nothing more
    thread.WaitFor();
    EXPECT_EQ(events, (std::vector<std::string>{"execute", "terminate after finish"}));
    // Execute ran on a thread other than the test's own.
    EXPECT_NE(executeThread, std::this_thread::get_id());
    EXPECT_TRUE(thread.FatalMessage().empty());
}

TEST(ThreadTest, ThreadNeverResumedIsDestroyedWithoutRunning) {
    InlineHost host;
    bool ran = false;
    {
        LambdaThread thread(host, [&](LambdaThread&) { ran = true; });
        thread.OnTerminate = [&] { ran = true; };
        thread.WaitFor(); // returns at once
    }
    // Destroying a thread that was never resumed runs neither the body nor the handler.
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, TerminateIsSeenByExecute) {
    InlineHost host;
    std::promise<void> started;
    int rounds = 0;
    LambdaThread thread(host, [&](LambdaThread& self) {
        started.set_value();
        // Terminate only raises a flag; the body has to poll Terminated and return by itself.
        while (!self.Terminated()) {
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_FALSE(thread.Terminated());
    thread.Resume();
    // Waiting for started ensures Terminate comes after the loop has begun, not before Execute
    // ever ran.
    started.get_future().wait();
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Terminated());
    EXPECT_TRUE(thread.Finished());
}

TEST(ThreadTest, ExceptionLeavingExecuteIsKeptAndHandlerStillRuns) {
    struct Case {
        std::function<void()> Throw;
        std::string Message;
    };
    // An Exception keeps its text. Any other std exception, even one with empty text, and a thrown
    // non-exception both become Unknown error.
    const std::vector<Case> cases = {
        {[] { throw Exception(Cp("Ошибка записи файла")); }, Cp("Ошибка записи файла")},
        {[] { throw std::runtime_error(""); }, "Unknown error"},
        {[] { throw 42; }, "Unknown error"},
    };
    for (const Case& c : cases) {
        InlineHost host;
        std::string seenByHandler;
        LambdaThread thread(host, [&](LambdaThread&) { c.Throw(); });
        // The handler reads FatalMessage, so the message must be stored before the handler is
        // called.
        thread.OnTerminate = [&] { seenByHandler = thread.FatalMessage(); };
        thread.Resume();
        thread.WaitFor();
        EXPECT_EQ(thread.FatalMessage(), c.Message);
        EXPECT_EQ(seenByHandler, c.Message);
    }
}

TEST(ThreadTest, FailingTerminationHandlerDoesNotEndTheProcess) {
    InlineHost host;
    LambdaThread thread(host, [](LambdaThread&) {});
    // The test passes only if the throwing handler is contained and WaitFor still returns.
    thread.OnTerminate = [] { throw Exception("handler failed"); };
    thread.Resume();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

// Execute only touches what it was given, so it may outlive the subclass members.
class SlowThread : public TThread {
public:
    SlowThread(Host& host, std::promise<void>& started, std::atomic<bool>& done)
        : TThread(host)
        , Started(started)
        , Done(done) {}

protected:
    void Execute() override {
        // Copies the reference into a local before the sleep. After the sleep, delete may already
        // have destroyed SlowThread's members, so Done itself must not be read.
        std::atomic<bool>& done = Done;
        Started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = true;
    }

private:
    std::promise<void>& Started;
    std::atomic<bool>& Done;
};

TEST(ThreadTest, DestructorWaitsForTheThread) {
    InlineHost host;
    std::promise<void> started;
    std::atomic<bool> done{false};
    auto* thread = new SlowThread(host, started, done);
    thread->Resume();
    started.get_future().wait();
    // Deletes the thread while its body is still sleeping; done being true afterwards shows that
    // the base destructor waited.
    delete thread;
    EXPECT_TRUE(done);
}

// Counts the entries of /proc/self/task, one for each thread of the process (Linux only).
std::size_t RunningThreads() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(ThreadTest, TerminationHandlerMayDeleteItsThread) {
    // The worker still leaves the host's lock after the handler: the host outlives it.
    static InlineHost host;
    // Runtimes such as ThreadSanitizer start a helper thread with the first
    // thread a process makes; let that happen before counting.
    std::thread([] {}).join();
    const std::size_t before = RunningThreads();
    std::promise<void> deleted;
    auto* thread = new LambdaThread(host, [](LambdaThread&) {});
    thread->OnTerminate = [&] {
        // The handler deletes the thread from the worker itself, so destruction must not wait for
        // that same worker.
        delete thread;
        deleted.set_value();
    };
    thread->Resume();
    // Bounded, so a hang fails the test instead of blocking it.
    ASSERT_EQ(deleted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The worker, left to end on its own, does end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The worker exits on its own after the handler, so the count is polled until it drops back or
    // the deadline passes.
    while (RunningThreads() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(RunningThreads(), before);
}

TEST(InlineHostTest, SynchronizedCallsOfSeveralThreadsNeverOverlap) {
    InlineHost host;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int counter = 0; // deliberately unguarded: Synchronize is the guard
    std::vector<std::unique_ptr<LambdaThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<LambdaThread>(host, [&](LambdaThread& self) {
            for (int i = 0; i < 500; ++i)
                self.Synchronize([&] {
                    // inside counts the callers currently in the body; a nonzero previous value
                    // means two calls overlapped.
                    if (inside.fetch_add(1) != 0)
                        ++overlaps;
                    ++counter;
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                });
        }));
    }
    for (auto& thread : threads)
        thread->Resume();
    for (auto& thread : threads)
        thread->WaitFor();
    EXPECT_EQ(overlaps, 0);
    // 4 threads times 500 calls; any lost increment of the unguarded counter would show as a lower
    // total.
    EXPECT_EQ(counter, 2000);
}

TEST(InlineHostTest, RecordsPostsAndMessageBoxesFromWorkers) {
    // The number given here is what MessageBox returns, as answer shows below.
    InlineHost host(7);
    int answer = 0;
    LambdaThread thread(host, [&](LambdaThread& self) {
        self.GetHost().Post(MSG_POSTS_CHANGED, 0);
        // A message box from inside a synchronized call must not deadlock.
        self.Synchronize([&] { answer = self.GetHost().MessageBox(Cp("Ошибка: нет связи"), Cp("Ошибка"), miError); });
        self.GetHost().Post(MSG_MAIL_CHANGED, 12);
    });
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(answer, 7);
    ASSERT_EQ(host.Posts.size(), 2u);
    EXPECT_EQ(host.Posts[0].Message, 0x8065u);
    EXPECT_EQ(host.Posts[0].WParam, 0);
    EXPECT_EQ(host.Posts[1].Message, 0x8069u);
    EXPECT_EQ(host.Posts[1].WParam, 12);
    ASSERT_EQ(host.MessageBoxes.size(), 1u);
    EXPECT_EQ(host.MessageBoxes[0].Text, Cp("Ошибка: нет связи"));
    EXPECT_EQ(host.MessageBoxes[0].Caption, Cp("Ошибка"));
    EXPECT_EQ(host.MessageBoxes[0].Icon, miError);
    // Nothing here makes the host pause.
    EXPECT_EQ(host.PauseMs(), 0);
}

} // namespace
