// The cuts that keep a very long text cheap to show: what the preview, a message
// box and a one-line row keep of it.

#include "ui/common/plaintext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// The ellipsis character that marks where text was cut.
const QChar Ellipsis(0x2026);

} // namespace

class PlainTextTest : public QObject {
    Q_OBJECT

private slots:
    void previewCutsLongLinesAndLongTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A line exactly PreviewLineChars UTF-16 units long, which is the most a line may keep.
        const QString full(PreviewLineChars, QLatin1Char('a'));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("short lines stay") << "one\n\ntwo\n"
                                          << "one\n\ntwo\n";
        QTest::newRow("a line as long as allowed stays") << full << full;
        // Only the part past the limit is dropped, replaced by one ellipsis. The following line is
        // kept whole.
        QTest::newRow("a longer line is cut") << full + "bc\nnext" << full + Ellipsis + "\nnext";
        QTest::newRow("only long lines are cut") << "x\n" + full + "b"
                                                 << "x\n" + full + Ellipsis;
        // The pair starts at unit PreviewLineChars − 1 and ends one unit past the limit.
        const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
        const QString odd = QString(PreviewLineChars - 1, QLatin1Char('a')) + pair;
        // Cutting inside the pair would leave half a character, so the whole pair is dropped and
        // the line keeps PreviewLineChars − 1 units.
        QTest::newRow("a surrogate pair is not split") << odd << odd.left(PreviewLineChars - 1) + Ellipsis;
        // Each line is 16 units including its LF. Repeating PreviewChars / 16 + 10 times exceeds
        // PreviewChars by about 160 units.
        const QString lines = QStringLiteral("0123456789abcde\n").repeated(PreviewChars / 16 + 10);
        QTest::newRow("a long text is cut") << lines << lines.left(PreviewChars) + Ellipsis;
    }

    void previewCutsLongLinesAndLongTexts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(PreviewText(text), expected);
    }

    void boxTextKeepsTheStart_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << "Ошибка: <b>x</b>"
                               << "Ошибка: <b>x</b>";
        const QString many = QStringLiteral("l\n").repeated(BoxTextLines + 5);
        // BoxTextLines lines are kept, and the ellipsis takes the place of the last kept line's
        // LF.
        QTest::newRow("too many lines") << many << QStringLiteral("l\n").repeated(BoxTextLines - 1) + "l" + Ellipsis;
        const QString wide(BoxTextChars + 1, QLatin1Char('w'));
        // One character past BoxTextChars is enough to cut.
        QTest::newRow("too many characters") << wide << wide.left(BoxTextChars) + Ellipsis;
    }

    void boxTextKeepsTheStart() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(BoxText(text), expected);
    }

    void elidedLineIsOneLineInsideTheWidth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("fits") << "short" << 300;
        QTest::newRow("line breaks") << "a\nb\r\nc\td" << 300;
        // The 0x9C character between the two words must not end the text.
        QTest::newRow("variant separator") << QString::fromUtf8("first\xC2\x9Csecond") << 300;
        // 1 << 20 is 1,048,576 characters.
        QTest::newRow("megabyte") << QString(1 << 20, QLatin1Char('m')) << 120;
        QTest::newRow("narrow") << "abcdef" << 1;
        // A width of 0 must still give a result, one that takes no width.
        QTest::newRow("no room") << "abcdef" << 0;
    }

    void elidedLineIsOneLineInsideTheWidth() {
        QFETCH(QString, text);
        QFETCH(int, width);
        const QFontMetrics metrics(QApplication::font());
        const QString shown = ElidedLine(text, metrics, width);
        // std::max keeps the bound at no less than 0.
        QVERIFY(metrics.horizontalAdvance(shown) <= std::max(0, width));
        // Line breaks, tabs and other control characters must not remain in the result.
        for (const QChar c : shown)
            QVERIFY(c.category() != QChar::Other_Control);
        // A fitting single-line text comes back unchanged except that tabs become spaces.
        if (metrics.horizontalAdvance(text) <= width && !text.contains(QChar(0x9c)) && !text.contains('\n'))
            QCOMPARE(shown, text.contains('\t') ? QString(text).replace('\t', ' ') : text);
        // Every character of the variant text shows: none of it is taken for a separator.
        if (text.contains(QChar(0x9c)))
            QVERIFY(shown.contains("second"));
    }

    void aLongRunWrapsAnywhere_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        // 2000 words give 10,000 characters with spaces to break at.
        QTest::newRow("words") << QStringLiteral("word ").repeated(2000)
                               << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // A single run of 5000 characters with no space; the test expects WrapAnywhere for it.
        QTest::newRow("one run") << QString(5000, QLatin1Char('x')) << int(QTextOption::WrapAnywhere);
    }

    void aLongRunWrapsAnywhere() {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QPlainTextEdit view;
        // The wrap mode is checked after setting the text, because it depends on the text's
        // content.
        SetLetterText(&view, text);
        QCOMPARE(view.toPlainText(), text);
        QCOMPARE(int(view.wordWrapMode()), mode);
        QCOMPARE(view.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
};

QTEST_MAIN(PlainTextTest)
#include "plaintext_test.moc"
