#pragma once

// Texts a hostile service, a man in the middle or another user of the service
// may put into a reply: each must reach the screen as the characters it is.

#include <QString>
#include <QTest>

// One row per hostile text, under the column "text".
inline void AddHostileTextRows() {
    QTest::addColumn<QString>("text");
    QTest::newRow("html") << QStringLiteral(
        "<html><head><title>t</title></head><body><h1>Big</h1><script>alert(1)</script></body></html>");
    QTest::newRow("rich tags") << QStringLiteral("<b>bold</b> <i>italic</i> <font color=red>red</font> &amp;");
    QTest::newRow("huge local image") << QStringLiteral(
        "<img src=\"file:///etc/hostname\" width=9000 height=9000>error");
    QTest::newRow("link") << QStringLiteral("<a href=\"file:///etc/passwd\">click here</a>");
    QTest::newRow("qt rich marker") << QStringLiteral("<qt><table width=9000><tr><td>cell</td></tr></table></qt>");
    QTest::newRow("control characters") << QString::fromUtf8("a\x01\x02\x07\x08\x7f b\tc\x0b\x0c d\xc2\x9c e");
    QTest::newRow("terminal escapes") << QString::fromUtf8("\x1b[31mred\x1b[0m \x1b]0;title\x07 \x1b[2J");
    QTest::newRow("megabyte without a break") << QString(1024 * 1024, QLatin1Char('x'));
}

// Whether a text is the megabyte row, for checks that only hold for short texts.
inline bool IsHuge(const QString& text) {
    return text.size() > 100000;
}
