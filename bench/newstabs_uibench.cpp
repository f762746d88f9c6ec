// The comments and friends tabs with 20 and with 2,000 rows: rebuilding the tab
// and scrolling it should cost what the visible rows cost, not the list's length.
// Prints each figure and the ratio of 2,000 rows to 20 (the aim: at most 3).

#include "core/friends/friendlist.h"
#include "core/news/commentlist.h"
#include "core/text/cp1251.h"
#include "support/uibench.h"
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
        Paint(tab->View());
    }
}

void BM_CommentsTabScroll(benchmark::State& state) {
    auto tab = ShownTab<TCommentsTab>();
    tab->Fill(MakeComments(static_cast<int>(state.range(0))));
    Paint(tab->View());
    for (auto _ : state)
        Scroll(tab->View());
}

void BM_FriendsTabBuild(benchmark::State& state) {
    const TFriendList friends = MakeFriends(static_cast<int>(state.range(0)));
    auto tab = ShownTab<TFriendsTab>();
    for (auto _ : state) {
        tab->Fill(&friends);
        Paint(tab->View());
    }
}

void BM_FriendsTabScroll(benchmark::State& state) {
    const TFriendList friends = MakeFriends(static_cast<int>(state.range(0)));
    auto tab = ShownTab<TFriendsTab>();
    tab->Fill(&friends);
    Paint(tab->View());
    for (auto _ : state)
        Scroll(tab->View());
}

BENCHMARK(BM_CommentsTabBuild)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommentsTabScroll)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FriendsTabBuild)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FriendsTabScroll)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform's notes about what it cannot do would bury the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && !message.startsWith(QLatin1String("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // Each benchmark's 2,000-row time over its 20-row time.
    RatioReporter reporter({"rows 2000 vs 20", "20", "2000", "20 rows", "2000 rows", 24, 12});
    return RunUiBenchmarks(argc, argv, reporter);
}
