// Letters that are one very long line (a megabyte without a break, as a hostile
// sender may write): choosing one in the mail tab shows its preview at once (the
// aim: under 100 ms for 1 MB); the viewer and the editor hold the whole text.
// A comment as long costs the comments tab what its visible part costs. Prints
// each figure in milliseconds.

#include "core/mail/kmail.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "support/uibench.h"
#include "support/uimailcontext.h"
#include "ui/common/qthost.h"
#include "ui/mail/kmailletter.h"
#include "ui/mail/kmailwin.h"
#include "ui/mail/kmshowletter.h"
#include "ui/news/commentstab.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

// Kinds of long text: one line, the same size in lines of 80 characters, or one
// line that also fills the sender, the addressee and the title.
enum TShape { OneLine = 0, ShortLines = 1, EveryField = 2 };

std::string LongText(std::int64_t size, std::int64_t shape) {
    std::string text(static_cast<std::size_t>(size), '\xE6'); // "ж" in windows-1251
    if (shape == ShortLines) {
        for (std::size_t i = 80; i + 1 < text.size(); i += 82) {
            text[i] = '\r';
            text[i + 1] = '\n';
        }
    }
    return text;
}

void Paint(QWidget& widget) {
    QCoreApplication::processEvents();
    QImage canvas(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
}

// The mail tab over an Inbox of a short letter (row 0) and a long one (row 1).
class MailTab {
public:
    MailTab(std::int64_t size, std::int64_t shape)
        : Box("anna", Folder.filePath("kmail.bin").toStdString())
        , Params("anna", Folder.filePath("user.cfg").toStdString()) {
        Params.Login = "anna";
        const TDateTime time = EncodeDateTime(2004, 3, 5, 9, 7, 0, 0);
        TLetter longer(time);
        longer.From = "mallory";
        longer.To = "anna";
        longer.Title = "long";
        longer.Text = LongText(size, shape);
        if (shape == EveryField)
            longer.From = longer.To = longer.Title = longer.Text;
        Box.Inbox.Add(std::move(longer));
        TLetter shorter(time + 1);
        shorter.From = "bob";
        shorter.To = "anna";
        shorter.Title = "short";
        shorter.Text = "hello";
        Box.Inbox.Add(std::move(shorter));
        const TMailActions set = BareMailActions(Owner);
        View = std::make_unique<TKMailWin>(std::make_unique<TestMailContext>(Box, Params, TheHost), set);
        View->findChild<QTimer*>("KMReadTimer")->setInterval(3000); // the default read interval
        View->setAttribute(Qt::WA_DontShowOnScreen);
        View->resize(598, 380);
        View->show();
        ShowMailFolder(*View, 0);
        Letters = View->findChild<QTableView*>("KMailLetters");
        Paint(*View);
    }

    // Chooses a row as a click does and paints the tab.
    void Select(int row) {
        Letters->selectionModel()->setCurrentIndex(Letters->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Paint(*View);
    }

    // The row that is not the short letter's.
    int LongRow() const {
        const QAbstractItemModel* model = Letters->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            bool shortOne = false;
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString cell = model->index(row, column).data().toString();
                shortOne = shortOne || cell == QLatin1String("bob") || cell == QLatin1String("short");
            }
            if (!shortOne)
                return row;
        }
        return 0;
    }

    QTemporaryDir Folder;
    TKMailBox Box;
    TMyParams Params;
    QtHost TheHost;
    QObject Owner;
    std::unique_ptr<TKMailWin> View;
    QTableView* Letters = nullptr;
};

// A click on the long letter after the short one: selection, preview, paint.
void BM_PreviewLongLetter(benchmark::State& state) {
    MailTab tab(state.range(0), state.range(1));
    const int longRow = tab.LongRow();
    for (auto _ : state) {
        state.PauseTiming();
        tab.Select(1 - longRow);
        state.ResumeTiming();
        tab.Select(longRow);
    }
}

// The letter viewer opened on the long letter: the whole text, laid out and painted.
void BM_ViewerLongLetter(benchmark::State& state) {
    QTemporaryDir folder;
    TKMailBox box("anna", folder.filePath("kmail.bin").toStdString());
    TLetter letter(EncodeDateTime(2004, 3, 5, 9, 7, 0, 0));
    letter.From = "mallory";
    letter.Title = "long";
    letter.Text = LongText(state.range(0), state.range(1));
    if (state.range(1) == EveryField)
        letter.From = letter.To = letter.Title = letter.Text;
    for (auto _ : state) {
        TKMShowLetterWin viewer(letter, box);
        viewer.setAttribute(Qt::WA_DontShowOnScreen);
        viewer.show();
        Paint(viewer);
    }
}

// The letter editor opened on the long letter (a draft, or a forward of it).
void BM_EditorLongLetter(benchmark::State& state) {
    QTemporaryDir folder;
    TKMailBox box("anna", folder.filePath("kmail.bin").toStdString());
    TMyParams params("anna", folder.filePath("user.cfg").toStdString());
    TLetter letter(EncodeDateTime(2004, 3, 5, 9, 7, 0, 0));
    letter.To = "mallory";
    letter.Title = "long";
    letter.Text = LongText(state.range(0), state.range(1));
    if (state.range(1) == EveryField)
        letter.To = letter.Title = letter.Text;
    for (auto _ : state) {
        TKMailLetterWin editor(box, params, true, &letter);
        editor.setAttribute(Qt::WA_DontShowOnScreen);
        editor.show();
        Paint(editor);
    }
}

// The comments tab filled with one comment whose texts are that long, and painted.
void BM_CommentsTabLongComment(benchmark::State& state) {
    TComment comment;
    comment.UserName = LongText(state.range(0), state.range(1));
    comment.PostText = comment.UserName;
    comment.CommentText = comment.UserName;
    comment.Url = "http://host/c";
    TCommentsTab tab;
    tab.setAttribute(Qt::WA_DontShowOnScreen);
    tab.resize(598, 380);
    tab.show();
    for (auto _ : state) {
        tab.Fill({comment});
        Paint(tab);
    }
}

constexpr std::int64_t KB200 = 200 * 1024;
constexpr std::int64_t MB1 = 1024 * 1024;

BENCHMARK(BM_PreviewLongLetter)
    ->ArgsProduct({{KB200, MB1}, {OneLine, ShortLines, EveryField}})
    ->ArgNames({"bytes", "shape"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerLongLetter)
    ->ArgsProduct({{KB200, MB1}, {OneLine, ShortLines, EveryField}})
    ->ArgNames({"bytes", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_EditorLongLetter)
    ->ArgsProduct({{KB200, MB1}, {OneLine, ShortLines, EveryField}})
    ->ArgNames({"bytes", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CommentsTabLongComment)
    ->ArgsProduct({{KB200, MB1}, {OneLine, ShortLines}})
    ->ArgNames({"bytes", "shape"})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    benchmark::ConsoleReporter reporter;
    return RunUiBenchmarks(argc, argv, reporter);
}
