// What a person feels doing the window's everyday actions over a mailbox of
// 200,000 letters and 16,000 entries, each as a person does it in the real tabs
// with the real workers against a local server: sending 100 letters ("Отправить
// все письма"), publishing 100 entries ("Отправить"), showing the mail again
// (login, a check's end), switching folders, deleting 1,000 letters at once,
// writing a letter (the editor opened, "Сохранить без отправки", its save).
// A 1 ms timer on the main thread measures the longest gap between its ticks
// over each action and the repaint after it; printed are the medians over the
// runs and a goal line each (one frame, 16 ms).

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "mailfixture.h"
#include "support/fakeserver.h"
#include "support/uidialogs.h"
#include "support/uientriescontext.h"
#include "support/uifind.h"
#include "ui/common/qtext.h"
#include "ui/entries/entriestab.h"
#include "ui/mail/kmailletter.h"
#include "windowstall.h"

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLetters = 200000;
constexpr int kEntries = 16000;
constexpr int kToSend = 100;
constexpr int kToDelete = 1000;
constexpr int kWorkerRuns = 3;
constexpr int kQuickRuns = 9;

// A local server accepting every request, the service's address while it lives.
struct AcceptingService {
    AcceptingService()
        : Server(HttpReply("<status>OK</status>"), FakeServer::Mode::CloseAfterReply)
        , Saved(ServiceHost()) {
        SetServiceHost(Server.HostPort());
    }
    ~AcceptingService() { SetServiceHost(Saved); }
    AcceptingService(const AcceptingService&) = delete;
    AcceptingService& operator=(const AcceptingService&) = delete;

    FakeServer Server;
    std::string Saved;
};

// The mailbox of every mail benchmark, made once (building it takes seconds)
// and gone before the application.
std::unique_ptr<MailWindow> TheMail;
MailWindow& Mail() {
    if (!TheMail)
        TheMail = std::make_unique<MailWindow>(kLetters);
    return *TheMail;
}

// Runs a synchronous action, then the repaint it asks for, in the event loop.
void MeasureAction(StallProbe& probe, QWidget& shown, const std::function<void()>& action) {
    probe.Measure([&](QEventLoop& loop) {
        action();
        Paint(shown);
        // A few more ticks, so that whatever the action queued runs measured too.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
    });
}

// Starts a worker's run, then waits in the event loop until busy() says it
// has ended (its termination handler included) and paints.
void MeasureRun(StallProbe& probe, QWidget& shown, const std::function<void()>& start,
                const std::function<bool()>& busy) {
    QTimer poll;
    poll.setInterval(5);
    probe.Measure([&](QEventLoop& loop) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (busy())
                return;
            poll.stop();
            Paint(shown);
            loop.quit();
        });
        start();
        poll.start();
    });
}

void BM_SendLetters(benchmark::State& state) {
    MailWindow& mail = Mail();
    const AcceptingService service;
    // The mailbox's own Outbox waits aside, so that each run sends its 100
    // letters and no more; it comes back for the other benchmarks.
    std::vector<std::unique_ptr<TLetter>> waiting;
    while (mail.Box.Outbox.Count() > 0)
        waiting.push_back(mail.Box.Outbox.Remove(mail.Box.Outbox[0]));
    StallProbe probe;
    StallRuns runs;
    for (auto _ : state) {
        state.PauseTiming();
        const int sentBefore = mail.Box.Sent.Count();
        for (int i = 0; i < kToSend; ++i)
            mail.Box.Outbox.Add(OutgoingLetter(i));
        mail.View->Rebuild();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        mail.TheHost.Longest = 0;
        MeasureRun(
            probe, *mail.View, [&] { mail.Actions.KMSendAll->trigger(); }, [&] { return mail.View->Busy(); });
        runs.Take(probe, mail.TheHost.Longest);
        state.PauseTiming();
        if (mail.Box.Sent.Count() - sentBefore != kToSend || mail.Box.Outbox.Count() != 0) {
            const std::string error = "a letter was not sent: " + std::to_string(mail.Box.Sent.Count() - sentBefore) +
                                      " sent, " + std::to_string(mail.Box.Outbox.Count()) + " left";
            state.SkipWithError(error.c_str());
            break;
        }
        while (mail.Box.Sent.Count() > sentBefore)
            mail.Box.Sent.Remove(mail.Box.Sent[mail.Box.Sent.Count() - 1]);
        mail.View->Rebuild();
        state.ResumeTiming();
    }
    for (auto& letter : waiting)
        mail.Box.Outbox.Add(std::move(*letter));
    mail.View->Rebuild();
    runs.Report(state);
}

void BM_PublishEntries(benchmark::State& state) {
    const BenchFolder folder;
    TPostList posts("anna", folder.File("user.bin"));
    TMyParams params("anna", folder.File("user.cfg"));
    params.Login = "anna";
    params.Password = "secret";
    TimingHost host;
    const bool loggedIn = true;
    TEntriesTab tab(std::make_unique<TestEntriesContext>(posts, params, host, loggedIn, folder.File("sending.bin")));
    host.SetPostHandler([&](unsigned message, std::intptr_t wParam) { tab.Dispatch(message, wParam); });
    tab.setAttribute(Qt::WA_DontShowOnScreen);
    tab.resize(598, 380);
    tab.show();
    // The entries kept ("Не отправлять") and, each run, 100 more to publish.
    for (int i = 0; i < kEntries - kToSend; ++i) {
        TPost entry;
        entry.Title = FilledText(40, 5);
        entry.Text = FilledText(1500, 6 + static_cast<unsigned>(i));
        entry.NotSend = true;
        posts.Add(entry);
    }
    const AcceptingService service;
    StallProbe probe;
    StallRuns runs;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kToSend; ++i) {
            TPost entry;
            entry.Title = FilledText(40, 7);
            entry.Text = FilledText(1500, 8 + static_cast<unsigned>(i));
            posts.Add(entry);
        }
        posts.Save();
        tab.Rebuild();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        host.Longest = 0;
        MeasureRun(
            probe, tab, [&] { tab.ButtonSendClick(); }, [&] { return tab.Busy(); });
        runs.Take(probe, host.Longest);
        if (posts.Count() != kEntries - kToSend) {
            state.SkipWithError("an entry was not published");
            break;
        }
    }
    runs.Report(state);
}

// The mail shown again, as at login, at a check's end and on every change a
// sending run reports.
void BM_ShowMail(benchmark::State& state) {
    MailWindow& mail = Mail();
    StallProbe probe;
    StallRuns runs;
    for (auto _ : state) {
        MeasureAction(probe, *mail.View, [&] { mail.View->Rebuild(); });
        runs.Take(probe);
    }
    runs.Report(state);
}

// A click on another folder: Inbox and Deleted (20,000 letters) in turn.
void BM_SwitchFolder(benchmark::State& state) {
    MailWindow& mail = Mail();
    StallProbe probe;
    StallRuns runs;
    int row = 0;
    for (auto _ : state) {
        row = row == 0 ? 3 : 0;
        MeasureAction(probe, *mail.View, [&] { ShowMailFolder(*mail.View, row); });
        runs.Take(probe);
    }
    ShowMailFolder(*mail.View, 0);
    runs.Report(state);
}

// The newest 1,000 letters of Inbox selected (a click and a shift-click) and
// "Удалить": they move to Deleted.
void BM_DeleteLetters(benchmark::State& state) {
    MailWindow& mail = Mail();
    ShowMailFolder(*mail.View, 0);
    QTableView* table = Child<QTableView>(*mail.View, "KMailLetters");
    StallProbe probe;
    StallRuns runs;
    for (auto _ : state) {
        state.PauseTiming();
        QAbstractItemModel* model = table->model();
        table->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(kToDelete - 1, 0)),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const int inbox = mail.Box.Inbox.Count();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        MeasureAction(probe, *mail.View, [&] { mail.Actions.KMLetterDelete->trigger(); });
        runs.Take(probe);
        state.PauseTiming();
        if (mail.Box.Inbox.Count() != inbox - kToDelete) {
            state.SkipWithError("the letters were not deleted");
            break;
        }
        // The mailbox back to its size: the deleted letters return to Inbox.
        for (int i = 0; i < kToDelete; ++i) {
            TLetter* last = mail.Box.Deleted[mail.Box.Deleted.Count() - 1];
            mail.Box.Inbox.Add(*last);
            mail.Box.Deleted.Remove(last);
        }
        mail.View->Rebuild();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    runs.Report(state);
}

// "Написать письмо": the editor opens, a letter is typed in and kept with
// "Сохранить без отправки"; measured until its save has landed in kmail.bin.
void BM_WriteLetter(benchmark::State& state) {
    MailWindow& mail = Mail();
    StallProbe probe;
    StallRuns runs;
    for (auto _ : state) {
        state.PauseTiming();
        const int outbox = mail.Box.Outbox.Count();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        mail.TheHost.Longest = 0;
        MeasureRun(
            probe, *mail.View,
            [&] {
                WhenModal<TKMailLetterWin>([](TKMailLetterWin* editor) {
                    Child<QComboBox>(*editor, "UserTo")->setEditText("boris");
                    Child<QComboBox>(*editor, "Title")->setEditText("a letter");
                    editor->MessageEnter();
                    Child<QPlainTextEdit>(*editor, "Message")->setPlainText(ToQt(FilledText(800, 9)));
                    Child<QToolButton>(*editor, "SaveButton")->click();
                });
                mail.Actions.KMLetterNew->trigger();
            },
            [&] { return mail.View->Busy(); });
        runs.Take(probe, mail.TheHost.Longest);
        state.PauseTiming();
        if (mail.Box.Outbox.Count() != outbox + 1) {
            state.SkipWithError("the letter was not stored");
            break;
        }
        mail.Box.Outbox.Remove(mail.Box.Outbox[outbox]);
        mail.View->Rebuild();
        state.ResumeTiming();
    }
    runs.Report(state);
}

BENCHMARK(BM_SendLetters)->Iterations(kWorkerRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishEntries)->Iterations(kWorkerRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowMail)->Iterations(kQuickRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SwitchFolder)->Iterations(kQuickRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeleteLetters)->Iterations(kQuickRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLetter)->Iterations(kWorkerRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string Name(const char* benchmark, int runs) {
    return std::string(benchmark) + "/iterations:" + std::to_string(runs) + "/real_time";
}

} // namespace

int main(int argc, char** argv) {
    return MailWindow::Main(argc, argv, [](MedianReporter& reporter) {
        TheMail.reset();
        PrintStall(reporter, Name("BM_SendLetters", kWorkerRuns),
                   Formatted("sending %d letters at %d", kToSend, kLetters), kWorkerRuns);
        PrintStall(reporter, Name("BM_PublishEntries", kWorkerRuns),
                   Formatted("publishing %d of %d entries", kToSend, kEntries), kWorkerRuns);
        PrintStall(reporter, Name("BM_ShowMail", kQuickRuns), Formatted("showing the mail at %d", kLetters),
                   kQuickRuns);
        PrintStall(reporter, Name("BM_SwitchFolder", kQuickRuns), Formatted("switching folders at %d", kLetters),
                   kQuickRuns);
        PrintStall(reporter, Name("BM_DeleteLetters", kQuickRuns),
                   Formatted("deleting %d letters at %d", kToDelete, kLetters), kQuickRuns);
        PrintStall(reporter, Name("BM_WriteLetter", kWorkerRuns), Formatted("writing a letter at %d", kLetters),
                   kWorkerRuns);
    });
}
