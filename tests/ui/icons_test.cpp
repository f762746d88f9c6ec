/*
 * Checks the program's drawn pictures by reading them back as pixels and turning them into
 * numbers: size, how many pixels are opaque or clear, how many colours, whether any key colour
 * remains, and how far two pictures differ. Measure, CountColour and LargestDifference do the
 * counting for every test. The program icon is also compared with the PNG files and the SVG kept
 * under resources/icons, so the desktop's icon cannot drift from the window's. initTestCase must
 * run first, because it points the XDG data and config locations into a temporary folder.
 */
#include "ui/widgets/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

// Set QUORVEL_ICON_SHEET to a file name to get an enlarged sheet of every picture,
// and QUORVEL_WRITE_ICONS=1 to rewrite the program icon files of resources/icons
// after the drawing changed.
class IconsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void iconsAre16x16_data();
    void iconsAre16x16();
    void transparentFrameIsEmpty();
    void picturesDiffer();
    void unknownIdsGiveNothing();
    void mailFolderBitmaps_data();
    void mailFolderBitmaps();
    void entryMarks_data();
    void entryMarks();
    void logoLeavesTheBarLaneFree();
    void logoIsDrawnAtTheScreensPixels();
    void programIconHasEverySize();
    void programIconFilesMatchTheDrawing_data();
    void programIconFilesMatchTheDrawing();
    void scalableIconMatchesTheDrawing_data();
    void scalableIconMatchesTheDrawing();
    void cachedPicturesAreShared();
    void writeSheet();

private:
    QTemporaryDir Home;
};

namespace {

struct Coverage {
    // Pixels with alpha 1 to 127 count as neither opaque nor transparent.
    int Opaque = 0;      // alpha above half
    int Transparent = 0; // alpha 0
    int Colours = 0;     // distinct opaque colours
};

Coverage Measure(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Coverage c;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 127) {
                ++c.Opaque;
                // Forcing alpha to 255 counts a colour once whatever its opacity above half.
                colours.insert(pixel | 0xff000000u);
            } else if (qAlpha(pixel) == 0) {
                ++c.Transparent;
            }
        }
    c.Colours = colours.size();
    return c;
}

// Counts opaque pixels of exactly this colour.
int CountColour(const QImage& source, QRgb colour) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 && (image.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu);
    return count;
}

// Returns the largest gap on any channel at any pixel, 0 to 255; sizes are taken from a, and
// callers pass images of the same size. For example (10,20,30,255) against (10,90,30,255) gives
// 70.
int LargestDifference(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// The five named icons compared in picturesDiffer and drawn on the sheet.
const int PictureIds[] = {IconEyeOpen, IconEyeClosed, IconMail, IconComments, IconFriends};

// QUORVEL_SOURCE_DIR is a string literal joined at compile time; size 48 gives
// …/hicolor/48x48/apps/quorvel.png.
QString IconFile(int size) {
    return QStringLiteral(QUORVEL_SOURCE_DIR "/resources/icons/hicolor/%1x%1/apps/quorvel.png").arg(size);
}

} // namespace

void IconsTest::initTestCase() {
    QVERIFY(Home.isValid());
    qputenv("XDG_DATA_HOME", Home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
}

void IconsTest::iconsAre16x16_data() {
    QTest::addColumn<int>("id");
    for (int id : {1053, 1054, 1055, 1056, 1059, 1060})
        QTest::newRow(QByteArray::number(id)) << id;
}

void IconsTest::iconsAre16x16() {
    QFETCH(int, id);
    const QIcon icon = ResourceIcon(id);
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    const QPixmap pixmap = icon.pixmap(16, 16);
    QCOMPARE(pixmap.size(), QSize(16, 16));
    // The transparent icon needs only its size; its pixels are checked in transparentFrameIsEmpty.
    if (id == IconTransparent)
        return;
    // A real picture: lines or shapes in several colours, with some background
    // left around them.
    const Coverage c = Measure(pixmap.toImage());
    // Of the 256 pixels, at least 20 must be opaque and 20 clear, in at least 4 colours.
    QVERIFY2(c.Opaque >= 20, qPrintable(QString("only %1 opaque pixels").arg(c.Opaque)));
    QVERIFY(c.Transparent >= 20);
    QVERIFY(c.Colours >= 4);
}

void IconsTest::transparentFrameIsEmpty() {
    const QIcon icon = ResourceIcon(IconTransparent);
    // Every size the icon offers must be clear in every pixel.
    for (const QSize& size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
    }
}

void IconsTest::picturesDiffer() {
    // Every id has its own picture; the two eyes differ, or the check would not blink.
    QList<QImage> images;
    // Images 0 to 4 are these icons, 5 to 8 the folder bitmaps and 9 the small program icon; a
    // failure prints the two positions. Ten images give 45 pairs, each needing a gap over 64.
    for (int id : PictureIds)
        images << ResourceIcon(id).pixmap(16).toImage();
    for (int id : {BitmapInbox, BitmapOutbox, BitmapDeleted, BitmapSent})
        images << ResourceBitmap(id).toImage();
    images << SmallIcon().pixmap(16).toImage();
    for (int i = 0; i < images.size(); ++i)
        for (int j = i + 1; j < images.size(); ++j)
            QVERIFY2(LargestDifference(images[i], images[j]) > 64, qPrintable(QString("%1 and %2").arg(i).arg(j)));
}

void IconsTest::unknownIdsGiveNothing() {
    // 1053 and 1060 are valid icons in iconsAre16x16 but give no bitmap, and "attach" fails where
    // "ATTACH" works, so the lookups are separate and the names case-sensitive.
    for (int id : {0, 1046, 1052, 1057, 1058, 1061})
        QVERIFY(ResourceIcon(id).isNull());
    for (int id : {0, 1053, 1060, 1065})
        QVERIFY(ResourceBitmap(id).isNull());
    QVERIFY(ResourceBitmap(QString("attach")).isNull());
    QVERIFY(ResourceBitmap(QString()).isNull());
}

void IconsTest::mailFolderBitmaps_data() {
    QTest::addColumn<int>("id");
    for (int id : {BitmapInbox, BitmapOutbox, BitmapDeleted, BitmapSent})
        QTest::newRow(QByteArray::number(id)) << id;
}

void IconsTest::mailFolderBitmaps() {
    QFETCH(int, id);
    const QPixmap bitmap = ResourceBitmap(id);
    QCOMPARE(bitmap.size(), QSize(16, 16));
    const QImage image = bitmap.toImage();
    const Coverage c = Measure(image);
    QVERIFY(c.Opaque >= 40);
    QVERIFY(c.Transparent >= 20);
    QVERIFY(c.Colours >= 4);
    // Red is the key colour of these bitmaps: none of it may be part of the picture.
    QCOMPARE(CountColour(image, qRgb(255, 0, 0)), 0);
}

void IconsTest::entryMarks_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("ATTACH") << "ATTACH";
    QTest::newRow("NOTSEND") << "NOTSEND";
    QTest::newRow("PRIVATE") << "PRIVATE";
}

void IconsTest::entryMarks() {
    QFETCH(QString, name);
    const QPixmap bitmap = ResourceBitmap(name);
    // 11 by 11 is 121 pixels, of which at least 12 must be opaque and 20 clear.
    QCOMPARE(bitmap.size(), QSize(11, 11));
    const QImage image = bitmap.toImage();
    const Coverage c = Measure(image);
    QVERIFY(c.Opaque >= 12);
    QVERIFY(c.Transparent >= 20);
    // White is the key colour of these bitmaps.
    QCOMPARE(CountColour(image, qRgb(255, 255, 255)), 0);
}

void IconsTest::logoLeavesTheBarLaneFree() {
    const QImage logo = ResourceBitmap(QString("LOGO")).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(logo.size(), QSize(224, 46));
    const Coverage c = Measure(logo);
    // 224 * 46 = 10304: every pixel of the logo is opaque.
    QCOMPARE(c.Opaque, 224 * 46);
    QVERIFY(c.Colours >= 8);
    // The activity bar lies at x 64..221, y 36..37 of the panel; its white cells
    // must read against the bare panel colour there.
    const QRgb panel = LogoPanelColor().rgb();
    // 158 columns on two rows must equal the panel colour exactly; rgb() gives alpha 255, which
    // matches because the logo is fully opaque.
    for (int y = 36; y <= 37; ++y)
        for (int x = 64; x < 222; ++x)
            QCOMPARE(logo.pixel(x, y), panel);
}

// At 200 % the logo has twice the pixels, not the 100 % one blown up.
void IconsTest::logoIsDrawnAtTheScreensPixels() {
    const QPixmap sharp = LogoBitmap(2.0);
    // 448 by 92 device pixels at ratio 2 keep the layout size at 224 by 46.
    QCOMPARE(sharp.size(), QSize(448, 92));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.deviceIndependentSize().toSize(), QSize(224, 46));
    const QImage image = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb panel = LogoPanelColor().rgb();
    // The lane doubled: rows 72 to 75 and columns 128 to 443, from 36 to 37 and 64 to 221.
    for (int y = 72; y <= 75; ++y)
        for (int x = 128; x < 444; ++x)
            QCOMPARE(image.pixel(x, y), panel);
    // Blown up, every 2 by 2 block would be one colour; drawn sharp, many are not.
    int mixed = 0;
    // Only the top left and bottom right of each 2 by 2 block are compared; more than 100 of the
    // 10304 blocks must differ.
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2)
            if (image.pixel(x, y) != image.pixel(x + 1, y + 1))
                ++mixed;
    QVERIFY2(mixed > 100, qPrintable(QString::number(mixed)));
}

void IconsTest::programIconHasEverySize() {
    const QIcon icon = AppIcon();
    QVERIFY(!icon.isNull());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        const QPixmap pixmap = icon.pixmap(size);
        QCOMPARE(pixmap.size(), QSize(size, size));
        const Coverage c = Measure(pixmap.toImage());
        // At least a third must be opaque: 768 of 2304 pixels at size 48.
        QVERIFY(c.Opaque >= size * size / 3);
        QVERIFY(c.Colours >= 6);
    }
    QVERIFY(SmallIcon().availableSizes().contains(QSize(16, 16)));
}

void IconsTest::programIconFilesMatchTheDrawing_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(QByteArray::number(size)) << size;
}

void IconsTest::programIconFilesMatchTheDrawing() {
    QFETCH(int, size);
    const QImage drawn = AppIcon().pixmap(size).toImage();
    const QString file = IconFile(size);
    // A rewrite run still reads the file back, so the file just written is checked too.
    if (qEnvironmentVariableIntValue("QUORVEL_WRITE_ICONS")) {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(drawn.save(file, "PNG"));
    }
    // The desktop file's icon comes from here; it must not drift from the window's.
    QImage stored(file);
    QVERIFY2(!stored.isNull(), qPrintable(file));
    QCOMPARE(stored.size(), QSize(size, size));
    // No channel of any pixel may differ by more than 8.
    QVERIFY(LargestDifference(stored, drawn) <= 8);
}

void IconsTest::scalableIconMatchesTheDrawing_data() {
    QTest::addColumn<int>("size");
    for (int size : {32, 64, 256})
        QTest::newRow(QByteArray::number(size)) << size;
}

// The scalable icon is written by hand after the large drawing; at every size
// where the window uses that drawing, the two must look the same.
void IconsTest::scalableIconMatchesTheDrawing() {
    QFETCH(int, size);
    QImageReader reader(QStringLiteral(QUORVEL_SOURCE_DIR "/resources/icons/hicolor/scalable/apps/quorvel.svg"));
    QVERIFY2(reader.canRead(), "the SVG image plugin (libqt6svg6) is missing or the file is damaged");
    // The SVG is rendered straight at the size, not scaled from a bitmap.
    reader.setScaledSize(QSize(size, size));
    const QImage rendered = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!rendered.isNull(), qPrintable(reader.errorString()));
    const QImage drawn = AppIcon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(rendered.size(), drawn.size());
    // Curves become Bezier segments by a different road in the two renderers, so
    // a few edge pixels of the rounded corners may differ a little more.
    int largest = 0, offEdge = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb p = rendered.pixel(x, y), q = drawn.pixel(x, y);
            const int difference = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            largest = std::max(largest, difference);
            // Pixels off by more than 8 are counted; the limit is size * size / 200, which is 5 at
            // 32, 20 at 64 and 327 at 256, and no pixel may differ by more than 40.
            offEdge += difference > 8;
        }
    QVERIFY2(largest <= 40, qPrintable(QString::number(largest)));
    QVERIFY2(offEdge <= size * size / 200, qPrintable(QString::number(offEdge)));
}

void IconsTest::cachedPicturesAreShared() {
    // Equal cache keys show a repeated call returns the same cached picture, and that the program
    // icon and the small icon are one icon.
    QCOMPARE(ResourceIcon(IconMail).cacheKey(), ResourceIcon(IconMail).cacheKey());
    QCOMPARE(AppIcon().cacheKey(), SmallIcon().cacheKey());
    QCOMPARE(ResourceBitmap(BitmapSent).cacheKey(), ResourceBitmap(BitmapSent).cacheKey());
}

void IconsTest::writeSheet() {
    const QString path = qEnvironmentVariable("QUORVEL_ICON_SHEET");
    if (path.isEmpty())
        QSKIP("QUORVEL_ICON_SHEET not set");
    // Pictures are drawn eight times their size on a grey sheet, left to right with 10 pixels
    // between them.
    const int zoom = 8;
    QImage sheet(1400, 640, QImage::Format_ARGB32);
    sheet.fill(QColor(0xe4, 0xe4, 0xe4));
    QPainter p(&sheet);
    int x = 10, y = 10;
    auto put = [&](const QPixmap& pixmap, int scale) {
        const QImage image = pixmap.toImage();
        const QRect area(x, y, image.width() * scale, image.height() * scale);
        // A checkerboard of 8-pixel squares lies under each picture so its clear pixels show;
        // since i and j step by 8, (i + j) / 8 % 2 alternates the two greys.
        for (int i = 0; i < area.width(); i += 8)
            for (int j = 0; j < area.height(); j += 8)
                p.fillRect(QRect(x + i, y + j, 8, 8).intersected(area),
                           (i + j) / 8 % 2 ? QColor(0xc8, 0xc8, 0xc8) : QColor(0xf4, 0xf4, 0xf4));
        p.drawImage(area, image);
        x += area.width() + 10;
    };
    for (int id : {1053, 1054, 1055, 1056, 1059, 1060})
        put(ResourceIcon(id).pixmap(16), zoom);
    for (int id : {BitmapInbox, BitmapOutbox, BitmapDeleted, BitmapSent})
        put(ResourceBitmap(id), zoom);
    x = 10;
    // The first row is 16 * 8 = 128 pixels high, plus a 10-pixel gap.
    y += 16 * zoom + 10;
    for (const char* name : {"ATTACH", "NOTSEND", "PRIVATE"})
        put(ResourceBitmap(QString(name)), zoom);
    put(AppIcon().pixmap(16), zoom);
    put(AppIcon().pixmap(32), 4);
    put(AppIcon().pixmap(64), 2);
    put(AppIcon().pixmap(128), 1);
    x = 10;
    // The second row's pictures are all 128 pixels high, so 140 leaves a 12-pixel gap.
    y += 140;
    put(ResourceBitmap(QString("LOGO")), 3);
    x = 10;
    // The logo at three times is 138 pixels high, plus 10.
    y += 46 * 3 + 10;
    // The last row shows every picture at its real size.
    for (int id : PictureIds)
        put(ResourceIcon(id).pixmap(16), 1);
    for (int id : {BitmapInbox, BitmapOutbox, BitmapDeleted, BitmapSent})
        put(ResourceBitmap(id), 1);
    for (const char* name : {"ATTACH", "NOTSEND", "PRIVATE"})
        put(ResourceBitmap(QString(name)), 1);
    put(AppIcon().pixmap(16), 1);
    put(AppIcon().pixmap(48), 1);
    put(ResourceBitmap(QString("LOGO")), 1);
    p.end();
    QVERIFY(sheet.save(path, "PNG"));
}

QTEST_MAIN(IconsTest)
#include "icons_test.moc"
