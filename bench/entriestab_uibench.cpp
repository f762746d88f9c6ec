// Opening the entries tab and scrolling it: the cost with 5,000 entries must stay
// within three times the cost with 50. Runs offscreen.

#include "benchreport.h"
#include "core/entries/post.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "support/uientriescontext.h"
#include "ui/entries/entriestab.h"
#include "ui/entries/postlistmodel.h"
#include "ui/entries/postlistview.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Rows differ as real ones do. Example: i = 0 has no title and all three flags set, and i = 1 has
// a title and none. Texts run 20 to 59 words.
std::unique_ptr<TPostList> MakeStore(int count) {
    auto posts = std::make_unique<TPostList>("bench", std::string("/nonexistent/bench/user.bin"));
    for (int i = 0; i < count; ++i) {
        TPost entry;
        if (i % 4 != 0)
            entry.Title = "Entry number " + std::to_string(i) + " with a longer title than twenty";
        std::string text;
        for (int w = 0; w < 20 + i % 40; ++w)
            text += (w % 7 == 3 ? "[B]bold[/B] " : "word") + std::to_string(w) + " ";
        entry.Text = text + "\r\nsecond line";
        entry.AttachFile = i % 5 == 0;
        entry.Private = i % 3 == 0;
        entry.NotSend = i % 7 == 0;
        posts->Add(entry);
    }
    return posts;
}

// Rebuilds the list, paints it, then scrolls ten pages and to the end, painting
// each time: what a user does on opening the tab.
void OpenAndScroll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto posts = MakeStore(count);
    TMyParams params("bench", std::string("/nonexistent/bench/user.cfg"));
    InlineHost host;
    const bool loggedIn = true;
    // The tab is built and shown once outside the loop, so only the refresh, paints and scrolls
    // are timed.
    TEntriesTab tab(std::make_unique<TestEntriesContext>(*posts, params, host, loggedIn,
                                                         std::string("/nonexistent/bench/sending.bin")));
    // A fixed size gives both entry counts the same page step and viewport.
    tab.resize(600, 420);
    tab.show();
    // Lets the show and first layout finish before the view and its scroll bar are taken.
    QApplication::processEvents();
    TPostListView* view = tab.View();
    QScrollBar* bar = view->verticalScrollBar();

    for (auto _ : state) {
        tab.RefreshPosts();
        QApplication::processEvents();
        // grab forces the viewport to paint; DoNotOptimize keeps the pixmap from being discarded.
        benchmark::DoNotOptimize(view->viewport()->grab());
        for (int page = 1; page <= 10; ++page) {
            // Clamped to the maximum: with 50 entries the end may come before page 10, and later
            // pages then repaint the same place.
            bar->setValue(std::min(bar->maximum(), page * bar->pageStep()));
            benchmark::DoNotOptimize(view->viewport()->grab());
        }
        view->scrollToBottom();
        benchmark::DoNotOptimize(view->viewport()->grab());
        // Back to the top, so every iteration starts scrolling from the same place.
        bar->setValue(0);
    }
    state.counters["entries"] = count;
    state.counters["rows"] = tab.View()->model()->rowCount();
}
BENCHMARK(OpenAndScroll)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, since the platform is chosen when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A temporary directory serves as both XDG homes, so the run reads and writes no real user
    // data or settings.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    // Unlike RunWithMedians, unrecognized arguments are not rejected here.
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianReporter::Figures small;
    MedianReporter::Figures large;
    // The goal prints only when both sizes ran and the small one used CPU time, which keeps the
    // division defined. Example: 2 ms against 5 ms gives 2.50x, met.
    if (reporter.Median("OpenAndScroll/50", small) && reporter.Median("OpenAndScroll/5000", large) && small.Cpu > 0) {
        // CPU time: on a busy machine the wall clock says more about the neighbours.
        const double ratio = large.Cpu / small.Cpu;
        PrintGoal("entries tab: open and scroll 5000 entries against 50",
                  Formatted("%.2fx (CPU %.3f ms vs %.3f ms; real %.3f ms vs %.3f ms)", ratio, large.Cpu, small.Cpu,
                            large.Real, small.Real),
                  "3x", ratio <= 3.0);
    }
    benchmark::Shutdown();
    return 0;
}
