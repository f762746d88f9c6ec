// A keystroke in a letter of 50,000 characters on one line, with spell checking
// and without (the baseline, in the same run): the whole block is re-highlighted
// at each key, so the cache per word has to keep it cheap. Qt alone lays the
// line out again at each key; the goal is that checking at most triples that
// (CPU time: on a busy machine the wall clock says more about the neighbours).

#include "benchreport.h"
#include "ui/common/spellcheck.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const char* const Dictionaries = "/usr/share/hunspell";

// Words of both languages, some misspelt, with a code and an address here and there.
QString LongLine() {
    const QStringList words = QString::fromUtf8("Вот ошипка и mistaek, а тут слово проверка [B]жирно[/B] "
                                                "http://example.org/путь ёлка елка the quick brown fox "
                                                "jumps over lazy dog Москва кто-то don't 2024 x86")
                                  .split(' ');
    QString text;
    for (int i = 0; text.size() < 50000; ++i)
        text += words[i % words.size()] + ' ';
    text.truncate(50000);
    return text;
}

TSpellChecker& Checker(QTemporaryDir& folder) {
    static TSpellChecker checker({Dictionaries}, folder.filePath("words.txt"));
    if (!checker.Enabled()) {
        checker.SetEnabled(true);
        checker.WaitLoaded();
    }
    return checker;
}

// Types one letter in the middle of the line and takes it back.
void BM_Keystroke(benchmark::State& state) {
    QTemporaryDir folder;
    QPlainTextEdit edit;
    edit.setAttribute(Qt::WA_DontShowOnScreen);
    edit.resize(600, 400);
    if (state.range(0)) {
        TSpellChecker& checker = Checker(folder);
        if (!checker.Ready()) {
            state.SkipWithError("no ru_RU or en_US dictionary in /usr/share/hunspell");
            return;
        }
        new TSpellHighlighter(edit.document(), &checker);
    }
    edit.setPlainText(LongLine());
    edit.show();
    QCoreApplication::processEvents();
    QTextCursor cursor(edit.document());
    for (auto _ : state) {
        cursor.setPosition(25000);
        cursor.insertText(QStringLiteral("ы"));
        cursor.deletePreviousChar();
        QCoreApplication::processEvents();
    }
}

BENCHMARK(BM_Keystroke)->ArgName("spelling")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianReporter::Figures without;
    MedianReporter::Figures with;
    if (reporter.Median("BM_Keystroke/spelling:0", without) && reporter.Median("BM_Keystroke/spelling:1", with) &&
        without.Cpu > 0) {
        const double ratio = with.Cpu / without.Cpu;
        PrintGoal("a key typed and taken back in a 50,000-character line: checking against none",
                  Formatted("%.2fx (CPU %.1f ms vs %.1f ms; real %.1f ms vs %.1f ms)", ratio, with.Cpu, without.Cpu,
                            with.Real, without.Real),
                  "3x", ratio <= 3.0);
    }
    benchmark::Shutdown();
    return 0;
}
