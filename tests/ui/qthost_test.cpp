#include "core/error.h"
#include "core/text/cp1251.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"

#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

class QtHostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Dialogs::SetAutoAnswer(true); }

    void synchronizeRunsOnTheGuiThreadAndWaits() {
        QtHost host;
        QThread* ranOn = nullptr;
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            host.Synchronize([&] { ranOn = QThread::currentThread(); });
            returned = true;
        });
        QTRY_VERIFY(returned);
        worker.join();
        QCOMPARE(ranOn, QThread::currentThread());

        // Already on the GUI thread: run at once.
        bool direct = false;
        host.Synchronize([&] { direct = true; });
        QVERIFY(direct);
    }

    void timersRunBetweenTheSlicesOfALongJob() {
        // A worker handing the GUI thread a long job one slice at a time: the
        // event loop's timers (and so input and painting) get their turn
        // between the slices, not only after the last.
        QtHost host;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        constexpr int kSlices = 20;
        std::vector<int> seen;
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            for (int i = 0; i < kSlices; ++i) {
                host.Synchronize([&] { seen.push_back(ticks); });
                host.BetweenSlices();
            }
            returned = true;
        });
        QTRY_VERIFY(returned);
        worker.join();
        int turns = 0;
        for (std::size_t i = 1; i < seen.size(); ++i)
            turns += seen[i] > seen[i - 1] ? 1 : 0;
        // Most gaps, not all: a busy machine may keep the GUI thread off a core.
        QVERIFY2(turns >= kSlices / 2, qPrintable(QString("timers ran in %1 of %2 gaps").arg(turns).arg(kSlices - 1)));
    }

    void synchronizeCarriesExceptionsBackToTheWorker() {
        QtHost host;
        std::string caught;
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            try {
                host.Synchronize([] { throw Exception(Cp("Ошибка записи файла")); });
            } catch (const Exception& e) {
                caught = e.what();
            }
            returned = true;
        });
        QTRY_VERIFY(returned);
        worker.join();
        QCOMPARE(ToQt(caught), Ru("Ошибка записи файла"));
    }

    void postsAndQueuedCallsArriveInOrderOnTheGuiThread() {
        QtHost host;
        std::vector<std::pair<unsigned, std::intptr_t>> posts;
        host.SetPostHandler([&](unsigned message, std::intptr_t wParam) {
            QCOMPARE(QThread::currentThread(), qApp->thread());
            posts.emplace_back(message, wParam);
        });
        std::atomic<int> queued{0};
        std::thread worker([&] {
            host.Post(MSG_POSTS_CHANGED, 0);
            host.Post(MSG_SEND_POSTS, 42);
            host.Queue([&] { queued = QThread::currentThread() == qApp->thread() ? 1 : 2; });
        });
        worker.join();
        QVERIFY(posts.empty()); // nothing runs before the event loop does
        QTRY_COMPARE(queued.load(), 1);
        QCOMPARE(posts.size(), std::size_t(2));
        QCOMPARE(posts[1].first, unsigned(MSG_SEND_POSTS));
        QCOMPARE(posts[1].second, std::intptr_t(42));
    }

    // Several workers at once: every call runs once, on the GUI thread, and each
    // worker's calls keep their order. Plain (non-atomic) state on the GUI side, so
    // a hand-over without a happens-before edge shows up under ThreadSanitizer.
    void concurrentWorkersKeepEachWorkersOrder() {
        QtHost host;
        constexpr int kWorkers = 4;
        constexpr int kCalls = 200;
        std::vector<std::vector<int>> seen(kWorkers);
        int synchronized = 0;
        host.SetPostHandler([&](unsigned message, std::intptr_t wParam) {
            seen[message - MSG_POSTS_CHANGED].push_back(static_cast<int>(wParam));
        });
        std::atomic<int> finished{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < kCalls; ++i) {
                    host.Post(MSG_POSTS_CHANGED + w, i);
                    if (i % 10 == 0)
                        host.Synchronize([&] { ++synchronized; });
                }
                ++finished;
            });
        QTRY_COMPARE(finished.load(), kWorkers);
        for (auto& worker : workers)
            worker.join();
        const auto allArrived = [&] {
            for (const auto& calls : seen)
                if (calls.size() < std::size_t(kCalls))
                    return false;
            return true;
        };
        QTRY_VERIFY(allArrived());
        QCOMPARE(synchronized, kWorkers * kCalls / 10);
        for (int w = 0; w < kWorkers; ++w) {
            QCOMPARE(seen[w].size(), std::size_t(kCalls));
            for (int i = 0; i < kCalls; ++i)
                QCOMPARE(seen[w][i], i);
        }
    }

    void messageBoxesOfWorkersAndFailingHandlersAreShown() {
        QtHost host;
        Dialogs::ClearShown();
        std::thread worker([&] { host.MessageBox(Cp("Ошибка: нет связи"), Cp("Ошибка"), miError); });
        QTRY_COMPARE(Dialogs::Shown().size(), std::size_t(1));
        worker.join();
        QCOMPARE(Dialogs::Shown()[0].Text, Ru("Ошибка: нет связи"));
        QCOMPARE(Dialogs::Shown()[0].Icon, QMessageBox::Critical);

        // A termination handler that throws does not leave the event loop.
        host.Queue([] { throw Exception(Cp("Ошибка чтения файла")); });
        QTRY_COMPARE(Dialogs::Shown().size(), std::size_t(2));
        QCOMPARE(Dialogs::Shown()[1].Text, Ru("Ошибка чтения файла"));
        QCOMPARE(host.PauseMs(), 1000);
        host.SetPauseMs(0);
        QCOMPARE(host.PauseMs(), 0);
    }
};

QTEST_MAIN(QtHostTest)
#include "qthost_test.moc"
