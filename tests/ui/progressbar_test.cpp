/*
 * Tests TMyProgress, a bar whose position glides toward a target set by MoveTo, one step per tick
 * of a timer with a 500 ms interval. Most tests call Tick() by hand, so each step can be checked
 * exactly. SetPosition moves the bar without ending a glide, and a zero duration jumps at once.
 * FilledWidth and the rendered image are checked as a row of 4-pixel cells whose first 3 pixels
 * are white. The last test drives the same widget through its TActivityBar base.
 */
#include "ui/widgets/progressbar.h"

#include <QImage>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

class ProgressBarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsIdleAtZero();
    void glide_data();
    void glide();
    void setPositionDuringGlideGoesOnFromThere();
    void zeroDurationJumps();
    void timerDrivesTheGlide();
    void paintsCells_data();
    void paintsCells();
    void drivenThroughTheCoreInterface();

private:
    // Holds the XDG data and config folders that initTestCase points to, so the tests never touch
    // the real ones.
    QTemporaryDir Home;
};

void ProgressBarTest::initTestCase() {
    QVERIFY(Home.isValid());
    qputenv("XDG_DATA_HOME", Home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
}

void ProgressBarTest::startsIdleAtZero() {
    TMyProgress bar;
    QCOMPARE(bar.Position(), 0);
    QCOMPARE(bar.Target(), 0);
    QCOMPARE(bar.Step(), 0);
    QCOMPARE(bar.Max(), 100);
    QCOMPARE(bar.Interval(), 500);
    // The timer starts enabled; its first tick finds nothing to do and stops it.
    QVERIFY(bar.IsGliding());
    bar.Tick();
    QVERIFY(!bar.IsGliding());
    QCOMPARE(bar.Position(), 0);
}

// Each tick is stepped by hand; the last expected position is where the glide stops.
void ProgressBarTest::glide_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("step");
    QTest::addColumn<QVector<int>>("positions");

    // The expected steps match (target − start) divided by the number of ticks, duration /
    // Interval(): 50 / (5000 / 500) = 5 and 30 / 10 = 3. In the third row, 7 / 2 = 3, and the last
    // tick is capped at the target.
    QTest::newRow("0 to 50 in 5 s") << 0 << 50 << 5000 << 5 << QVector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
    QTest::newRow("50 to 80 in 5 s") << 50 << 80 << 5000 << 3 << QVector<int>{53, 56, 59, 62, 65, 68, 71, 74, 77, 80};
    QTest::newRow("remainder dropped") << 0 << 7 << 1000 << 3 << QVector<int>{3, 6, 7};
    QTest::newRow("step of 0 becomes 1") << 79 << 80 << 5000 << 1 << QVector<int>{80};
    QTest::newRow("target below stays") << 50 << 30 << 5000 << 1 << QVector<int>{50};
    QTest::newRow("target reached already") << 40 << 40 << 5000 << 1 << QVector<int>{40};
}

void ProgressBarTest::glide() {
    QFETCH(int, start);
    QFETCH(int, target);
    QFETCH(int, duration);
    QFETCH(int, step);
    QFETCH(QVector<int>, positions);

    TMyProgress bar;
    bar.SetPosition(start);
    bar.MoveTo(target, duration);
    QCOMPARE(bar.Target(), target);
    QCOMPARE(bar.Step(), step);
    QVERIFY(bar.IsGliding());
    for (int i = 0; i < positions.size(); ++i) {
        bar.Tick();
        QCOMPARE(bar.Position(), positions[i]);
        QCOMPARE(bar.IsGliding(), i + 1 < positions.size());
    }
}

void ProgressBarTest::setPositionDuringGlideGoesOnFromThere() {
    TMyProgress bar;
    bar.MoveTo(50, 5000);
    bar.Tick();
    bar.Tick();
    QCOMPARE(bar.Position(), 10);
    bar.SetPosition(20);
    QVERIFY(bar.IsGliding());
    // The step of 5 is kept after the jump to 20, so the next tick gives 20 + 5 = 25.
    bar.Tick();
    QCOMPARE(bar.Position(), 25);

    // Past the target: the next tick stops and keeps the bar where it is.
    TMyProgress jumped;
    jumped.SetPosition(50);
    jumped.MoveTo(80, 5000);
    jumped.Tick();
    QCOMPARE(jumped.Position(), 53);
    jumped.SetPosition(100);
    jumped.Tick();
    QVERIFY(!jumped.IsGliding());
    QCOMPARE(jumped.Position(), 100);
}

void ProgressBarTest::zeroDurationJumps() {
    TMyProgress bar;
    bar.SetPosition(10);
    bar.MoveTo(60, 0);
    QCOMPARE(bar.Position(), 60);
    QVERIFY(!bar.IsGliding());
    bar.MoveTo(30, 0);
    QCOMPARE(bar.Position(), 60);
}

void ProgressBarTest::timerDrivesTheGlide() {
    TMyProgress bar;
    // Waits for the timer that starts at construction to stop itself, so the glide observed below
    // is the one that MoveTo starts.
    QTRY_VERIFY_WITH_TIMEOUT(!bar.IsGliding(), 5000);
    // One step of 10 per half second: there after the first tick.
    bar.MoveTo(10, 500);
    QCOMPARE(bar.Position(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(bar.Position(), 10, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!bar.IsGliding(), 5000);
}

void ProgressBarTest::paintsCells_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("filled");

    QTest::newRow("empty") << 158 << 0 << 0;
    // FilledWidth is width × position / Max(), cut toward zero: 158 × 50 / 100 = 79, 10 × 33 / 100
    // = 3, and 158 × −20 / 100 = −31.
    QTest::newRow("half of the main bar") << 158 << 50 << 79;
    QTest::newRow("full main bar, last cell clipped") << 158 << 100 << 158;
    QTest::newRow("one unit") << 158 << 1 << 1;
    QTest::newRow("narrow bar") << 10 << 33 << 3;
    QTest::newRow("negative") << 158 << -20 << -31;
}

void ProgressBarTest::paintsCells() {
    QFETCH(int, width);
    QFETCH(int, position);
    QFETCH(int, filled);

    QWidget parent;
    TMyProgress bar(&parent);
    bar.setGeometry(0, 0, width, 2);
    bar.SetPosition(position);
    QCOMPARE(bar.FilledWidth(), filled);

    // Pixels outside the lit cells must keep this fill, so any stray paint shows up as a mismatch.
    const QRgb background = qRgb(147, 61, 64);
    QImage image(width, 2, QImage::Format_RGB32);
    image.fill(background);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    int cells = 0;
    for (int x = 0; x < width; ++x) {
        // A cell spans 4 pixels starting at a multiple of 4, and its last pixel is a gap. A cell
        // is lit when its start lies below filled. With filled 79, lit cells start at 0, 4, …, 76,
        // which gives the 20 cells counted below.
        const int cellStart = x - x % 4;
        const bool inCell = x % 4 != 3 && cellStart < filled;
        cells += x % 4 == 0 && inCell;
        for (int y = 0; y < 2; ++y)
            QCOMPARE(image.pixel(x, y), inCell ? qRgb(255, 255, 255) : background);
    }
    if (width == 158 && position == 50)
        QCOMPARE(cells, 20);
}

void ProgressBarTest::drivenThroughTheCoreInterface() {
    QWidget parent;
    TMyProgress* bar = new TMyProgress(&parent);
    // The bar is hidden first so that SetVisible(true) has a visible effect. The parent owns the
    // bar and deletes it.
    bar->hide();
    TActivityBar& activity = *bar;
    activity.SetVisible(true);
    QVERIFY(!bar->isHidden());
    activity.SetPosition(50);
    QCOMPARE(bar->Position(), 50);
    activity.MoveTo(80, 5000);
    // Step 3 is (80 − 50) / (5000 / 500), the same as in the glide rows.
    QCOMPARE(bar->Step(), 3);
    QVERIFY(bar->IsGliding());
    activity.SetVisible(false);
    QVERIFY(bar->isHidden());
}

QTEST_MAIN(ProgressBarTest)
#include "progressbar_test.moc"
