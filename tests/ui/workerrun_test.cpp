/*
 * Tests TWorkerRun, which starts one TThread worker at a time, keeps an optional TWorkerCount up
 * to date and calls a finish function with the ended worker. SyncWorker needs the main thread
 * twice through Synchronize, so Wait only returns if it serves those calls while it blocks. The
 * checks pin the order at the end: the finish sees the run over and the count lowered, then Ended
 * fires once.
 */
#include "ui/common/qthost.h"
#include "ui/common/workerrun.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A worker that needs the main thread twice, with a pause between, as a job
// copies its request and applies its reply.
class SyncWorker : public TThread {
public:
    explicit SyncWorker(Host& host, int pauseMs = 50)
        : TThread(host)
        , PauseMs(pauseMs) {}

    // Changed only inside Synchronize, so on the main thread; the finish reads 2 once both calls
    // have run.
    int Calls = 0;

protected:
    void Execute() override {
        Synchronize([this] { ++Calls; });
        std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
        Synchronize([this] { ++Calls; });
    }

private:
    int PauseMs;
};

} // namespace

class WorkerRunTest : public QObject {
    Q_OBJECT

private slots:
    void waitServesTheWorkerAndReturnsAfterItsFinish() {
        QtHost host;
        TWorkerCount count;
        std::vector<int> counted;
        // Records every Changed value in order; one run should give exactly {1, 0}.
        connect(&count, &TWorkerCount::Changed, this, [&](int running) { counted.push_back(running); });
        TWorkerRun run(&count);
        int endedSignals = 0;
        connect(&run, &TWorkerRun::Ended, this, [&] { ++endedSignals; });

        int callsSeen = -1;
        bool runningInFinish = true;
        int countInFinish = -1;
        run.Start<SyncWorker>(std::make_unique<SyncWorker>(host), [&](SyncWorker& ended) {
            callsSeen = ended.Calls;
            runningInFinish = run.Running();
            countInFinish = count.Running();
        });
        QVERIFY(run.Running());
        QCOMPARE(count.Running(), 1);

        run.Wait();
        QVERIFY(!run.Running());
        QCOMPARE(callsSeen, 2);
        // The finish sees the run over and the count down: it may start the next one.
        QVERIFY(!runningInFinish);
        QCOMPARE(countInFinish, 0);
        QCOMPARE(endedSignals, 1);
        QCOMPARE(counted, (std::vector<int>{1, 0}));

        // Nothing runs: no waiting at all, and a second run may start.
        run.Wait();
        int again = 0;
        run.Start<SyncWorker>(std::make_unique<SyncWorker>(host, 0), [&](SyncWorker& ended) { again = ended.Calls; });
        run.Wait();
        QCOMPARE(again, 2);
        QCOMPARE(count.Running(), 0);
    }

    void destroyingARunWaitsForItsWorker() {
        QtHost host;
        TWorkerCount count;
        bool finished = false;
        {
            TWorkerRun run(&count);
            // The run goes out of scope still working, which the 200 ms pause makes sure of, so
            // the destructor itself must wait and call the finish.
            run.Start<SyncWorker>(std::make_unique<SyncWorker>(host, 200), [&](SyncWorker&) { finished = true; });
        }
        QVERIFY(finished);
        QCOMPARE(count.Running(), 0);
    }

    void aSecondStartWhileOneRunsIsRefused() {
        QtHost host;
        TWorkerRun run;
        // Built without a count and with an empty finish; starting again while the first worker
        // runs throws std::logic_error, and the first still ends normally.
        run.Start<SyncWorker>(std::make_unique<SyncWorker>(host), {});
        QVERIFY_THROWS_EXCEPTION(std::logic_error, run.Start<SyncWorker>(std::make_unique<SyncWorker>(host), {}));
        run.Wait();
        QVERIFY(!run.Running());
    }
};

QTEST_MAIN(WorkerRunTest)
#include "workerrun_test.moc"
