// The mail tab with an Inbox of 1,000 and of 100,000 letters: opening the folder,
// scrolling it and choosing a letter should cost what the visible rows cost, not
// the folder's length. A keystroke in the search field costs a pass over the
// folded letters and one reset of the list: at 100,000 letters, at most 50 ms. Prints each figure, the ratio of 100,000
// letters to 1,000 (the aim: at most 3) and the peak memory of the process.

#include "core/mail/kmail.h"
#include "core/search/search.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "support/uibench.h"
#include "support/uifind.h"
#include "support/uimailcontext.h"
#include "ui/common/qthost.h"
#include "ui/common/searchfield.h"
#include "ui/mail/kmailwin.h"
#include "ui/mail/letterdelegate.h"
#include "ui/mail/lettermodel.h"
#include "ui/mail/mailboxdelegate.h"
#include "ui/mail/mailboxmodel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// The tab over an Inbox of count letters, shown (not on a screen: the benchmark
// paints it itself, so the backing store's timing does not blur the figures).
class Fixture {
public:
    explicit Fixture(int count)
        : Box("anna", Folder.filePath("kmail.bin").toStdString())
        , Params("anna", Folder.filePath("user.cfg").toStdString()) {
        Params.Login = "anna";
        const TDateTime start = EncodeDateTime(2004, 3, 5, 9, 7, 0, 0);
        for (int i = 0; i < count; ++i) {
            TLetter letter(start + i / 1440.0);
            letter.From = "user" + std::to_string(i % 97);
            letter.To = "anna";
            letter.Title = Cp("Письмо номер ") + std::to_string(i);
            letter.Text = Cp("Текст письма.\r\nВторая строка ") + std::to_string(i);
            letter.Read = i % 2;
            Box.Inbox.Add(std::move(letter));
        }
        const TMailActions set = BareMailActions(Owner);
        View = std::make_unique<TKMailWin>(std::make_unique<TestMailContext>(Box, Params, TheHost), set);
        View->ReadTimer()->setInterval(3000); // the default read interval
        View->setAttribute(Qt::WA_DontShowOnScreen);
        View->resize(598, 380);
        View->show();
        QCoreApplication::processEvents();
    }

    // Lays out and paints the whole tab, as a window that comes to the front would.
    void Paint() {
        QCoreApplication::processEvents();
        QImage canvas(View->size(), QImage::Format_ARGB32_Premultiplied);
        View->render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }

    QTemporaryDir Folder;
    TKMailBox Box;
    TMyParams Params;
    QtHost TheHost;
    QObject Owner;
    std::unique_ptr<TKMailWin> View;
};

void BM_MailTabOpenInbox(benchmark::State& state) {
    Fixture tab(static_cast<int>(state.range(0)));
    ShowMailFolder(*tab.View, 0);
    QItemSelectionModel* folders = Child<QListView>(*tab.View, "KMailBoxes")->selectionModel();
    for (auto _ : state) {
        // The folder shown again, rows rebuilt from the store; with no folder
        // chosen in between, the tab does nothing.
        folders->clear();
        ShowMailFolder(*tab.View, 0);
        tab.Paint();
    }
    state.counters["rows"] = Child<TLetterListModel>(*tab.View, "LetterModel")->rowCount();
}

// One turn of the mouse wheel (three steps) down, back to the top at the end.
void BM_MailTabScroll(benchmark::State& state) {
    Fixture tab(static_cast<int>(state.range(0)));
    ShowMailFolder(*tab.View, 0);
    tab.Paint();
    QScrollBar* bar = Child<QTableView>(*tab.View, "KMailLetters")->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + 3 * bar->singleStep();
        bar->setValue(bar->value() == bar->maximum() ? 0 : std::min(next, bar->maximum()));
        tab.Paint();
    }
}

// A click on another visible row: selection, preview, read timer, paint.
void BM_MailTabSelect(benchmark::State& state) {
    Fixture tab(static_cast<int>(state.range(0)));
    ShowMailFolder(*tab.View, 0);
    tab.Paint();
    QTableView* list = Child<QTableView>(*tab.View, "KMailLetters");
    int row = 0;
    for (auto _ : state) {
        row = (row + 1) % 8;
        list->selectionModel()->setCurrentIndex(Child<TLetterListModel>(*tab.View, "LetterModel")->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tab.Paint();
    }
}

// One keystroke in the search field, to the list filtered and painted: a digit
// typed (the last result narrowed) or taken back (a whole pass), in turn. The
// letters were folded after login, as the tab does in slices.
void SearchKeystrokes(benchmark::State& state, const char* shorter, const char* longer) {
    Fixture tab(static_cast<int>(state.range(0)));
    ShowMailFolder(*tab.View, 0);
    while (!WarmLetterFolds(tab.Box, 4000)) {
    }
    TSearchField* field = Child<TSearchField>(*tab.View, "SearchField");
    const QString texts[2] = {QString::fromUtf8(shorter), QString::fromUtf8(longer)};
    int next = 0;
    for (auto _ : state) {
        field->setText(texts[next]);
        next = 1 - next;
        tab.Paint(); // runs the coalesced search first
    }
    state.counters["rows"] = Child<TLetterListModel>(*tab.View, "LetterModel")->rowCount();
}

// "номер" and a digit anywhere (about half of 100,000 letters), then that digit
// and one more (about one in twenty).
void BM_MailTabSearchKeystroke(benchmark::State& state) {
    SearchKeystrokes(state, "номер 4", "номер 42");
}

// Every letter matches both: the list's longest reset.
void BM_MailTabSearchEveryLetter(benchmark::State& state) {
    SearchKeystrokes(state, "письм", "письмо");
}

BENCHMARK(BM_MailTabOpenInbox)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MailTabScroll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MailTabSelect)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MailTabSearchKeystroke)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MailTabSearchEveryLetter)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The ratios of 100,000 letters to 1,000, then the peak memory of the process.
class MailReporter : public RatioReporter {
public:
    MailReporter()
        : RatioReporter({"letters 100000 vs 1000", "1000", "100000", "1000", "100000", 22, 14}) {}

    void Finalize() override {
        RatioReporter::Finalize();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("\npeak memory (ru_maxrss): %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    MailReporter reporter;
    return RunUiBenchmarks(argc, argv, reporter);
}
