// The comments and friends tabs with 20 and with 2,000 rows: rebuilding the tab
// and scrolling it should cost what the visible rows cost, not the list's length.
// Prints each figure and the ratio of 2,000 rows to 20 (the aim: at most 3).

#include "core/friends/friendlist.h"
#include "core/news/commentlist.h"
#include "core/text/cp1251.h"
#include "ui/friends/friendstab.h"
#include "ui/news/commentstab.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<TComment> MakeComments(int count) {
    std::vector<TComment> comments;
    comments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TComment comment;
        comment.UserName = Cp("автор") + std::to_string(i % 37);
        comment.CommentDate = "05.03.2004";
        comment.CommentTime = "12:30";
        comment.Url = "http://127.0.0.1/journal.php?entry=" + std::to_string(i) + "#comment" + std::to_string(i);
        std::string post;
        std::string text;
        for (int w = 0; w < 20 + i % 30; ++w)
            post += Cp("запись ");
        for (int w = 0; w < 10 + i % 60; ++w)
            text += Cp("комментарий ");
        comment.PostText = post;
        comment.CommentText = text;
        comments.push_back(std::move(comment));
    }
    return comments;
}

TFriendList MakeFriends(int count) {
    TFriendList friends;
    for (int i = 0; i < count; ++i)
        friends.AddCopy({"friend" + std::to_string(i), i + 1, 10, i % 5});
    return friends;
}

constexpr int Width = 598;
constexpr int Height = 360;

// Shown, but not on a screen: the benchmark paints the view itself, so the
// backing store's own timing does not blur the figures.
template <typename Tab> std::unique_ptr<Tab> ShownTab() {
    auto tab = std::make_unique<Tab>();
    tab->setAttribute(Qt::WA_DontShowOnScreen);
    tab->resize(Width, Height);
    tab->show();
    QCoreApplication::processEvents();
    return tab;
}

// Lays out and paints the whole of what the view shows, as a window that comes
// to the front would.
void Paint(QAbstractItemView* view) {
    QCoreApplication::processEvents();
    QWidget* viewport = view->viewport();
    QImage canvas(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    viewport->render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
}

// One turn of the mouse wheel (three steps) further down, back to the top at the
// end, then the whole viewport painted. The same distance for both lengths: the
// short list has no full page to scroll.
void Scroll(QAbstractItemView* view) {
    QScrollBar* bar = view->verticalScrollBar();
    const int next = bar->value() + 3 * bar->singleStep();
    bar->setValue(bar->value() == bar->maximum() ? 0 : std::min(next, bar->maximum()));
    Paint(view);
}

void BM_CommentsTabBuild(benchmark::State& state) {
    const std::vector<TComment> comments = MakeComments(static_cast<int>(state.range(0)));
    auto tab = ShownTab<TCommentsTab>();
    for (auto _ : state) {
        tab->Fill(comments); // a copy, as the window's rebuild takes one
        Paint(tab->CommentListBox);
    }
}

void BM_CommentsTabScroll(benchmark::State& state) {
    auto tab = ShownTab<TCommentsTab>();
    tab->Fill(MakeComments(static_cast<int>(state.range(0))));
    Paint(tab->CommentListBox);
    for (auto _ : state)
        Scroll(tab->CommentListBox);
}

void BM_FriendsTabBuild(benchmark::State& state) {
    const TFriendList friends = MakeFriends(static_cast<int>(state.range(0)));
    auto tab = ShownTab<TFriendsTab>();
    for (auto _ : state) {
        tab->Fill(&friends);
        Paint(tab->FriendListBox);
    }
}

void BM_FriendsTabScroll(benchmark::State& state) {
    const TFriendList friends = MakeFriends(static_cast<int>(state.range(0)));
    auto tab = ShownTab<TFriendsTab>();
    tab->Fill(&friends);
    Paint(tab->FriendListBox);
    for (auto _ : state)
        Scroll(tab->FriendListBox);
}

BENCHMARK(BM_CommentsTabBuild)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommentsTabScroll)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FriendsTabBuild)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FriendsTabScroll)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The console report, then each benchmark's 2,000-row time over its 20-row time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.rfind('/');
            Times[name.substr(0, slash)][name.substr(slash + 1)] =
                run.GetAdjustedRealTime(); // per iteration, in the run's unit
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-24s %12s %12s %8s\n", "rows 2000 vs 20", "20 rows", "2000 rows", "ratio");
        for (const auto& [name, byRows] : Times) {
            const auto few = byRows.find("20");
            const auto many = byRows.find("2000");
            if (few == byRows.end() || many == byRows.end() || few->second <= 0)
                continue;
            std::printf("%-24s %10.1fus %10.1fus %8.2f%s\n", name.c_str(), few->second, many->second,
                        many->second / few->second, many->second <= 3 * few->second ? "" : "  (over 3)");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> Times;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes about what it cannot do would bury the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && !message.startsWith(QLatin1String("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
