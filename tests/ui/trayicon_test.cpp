/*
 * Exercises TTrayIcon, which keeps a QSystemTrayIcon child named "TrayIcon" and copies the
 * pictures it is given to the window it was built with. Every test gets a new QWidget and tray
 * from init and loses both in cleanup, so no state passes from one test to the next; initTestCase
 * first moves the XDG data and config folders into a temporary directory. Animations are stepped
 * by calling NextFrame by hand and reading FrameIndex, TimerInterval and Repeats, except in
 * timerPlaysTheFrames, where the real timer runs. Pictures are compared by QIcon cache key, so the
 * checks rely on SmallIcon and ResourceIcon giving back the same icon for the same id.
 */
#include "core/error.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/trayicon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <memory>

// QTest runs these private slots in the order declared, calling init before and cleanup after each
// one; a _data slot feeds rows to the slot of the same name.
class TrayIconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nullWindowIsRefused();
    void startsHidden();
    void tipBeforeShowIsIgnored();
    void tipKeepsFirst63Characters();
    void showTwiceOnlyChangesPictureAndTip();
    void hideForgetsThePicture();
    void setIconAlwaysReachesTheWindow();
    void checkingAnimationRunsEndlessly();
    void roundsPlayFramesThenKeepTheLast_data();
    void roundsPlayFramesThenKeepTheLast();
    void newAnimationStopsTheRunningOne();
    void clearAnimationKeepsThePicture();
    void nothingWithoutPreparedFrames();
    void emptyAnimationDoesNothing();
    void timerPlaysTheFrames();
    void newsKindIsKept();
    void clicksBecomeSignals();

private:
    // The real icon inside, to see what the desktop would be shown.
    QSystemTrayIcon* SystemIcon() const { return Tray->findChild<QSystemTrayIcon*>("TrayIcon"); }
    // Cache key of the owning window's icon, which the tray updates alongside its own, so tests
    // can see what the taskbar button would show.
    qint64 WindowIconKey() const { return Window->windowIcon().cacheKey(); }

    // Lives as long as the test object, so the folder the XDG variables point to stays until every
    // test has run.
    QTemporaryDir Home;
    std::unique_ptr<QWidget> Window;
    // Raw pointer deleted by cleanup before Window is reset, so the tray never outlives the window
    // handed to it.
    TTrayIcon* Tray = nullptr;
};

void TrayIconTest::initTestCase() {
    QVERIFY(Home.isValid());
    // Set before any tray is made, so standard data and config locations resolve inside the
    // temporary folder.
    qputenv("XDG_DATA_HOME", Home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
}

void TrayIconTest::init() {
    Window = std::make_unique<QWidget>();
    Tray = new TTrayIcon(Window.get());
}

void TrayIconTest::cleanup() {
    delete Tray;
    Tray = nullptr;
    Window.reset();
}

// Passing no window must throw Exception from the constructor with this exact text; if
// construction succeeds QFAIL ends the test, and an exception of any other type escapes the catch
// and fails it as well.
void TrayIconTest::nullWindowIsRefused() {
    try {
        TTrayIcon tray(nullptr);
        QFAIL("a tray icon without a window was made");
    } catch (const Exception& error) {
        QCOMPARE(QString(error.what()), QString("Window Handle must be set"));
    }
}

// Pins the initial state: hidden, no picture, no frame list, the default IconId value and no
// pending news kind, with the inner system icon not visible either.
void TrayIconTest::startsHidden() {
    QVERIFY(!Tray->IsShown());
    QVERIFY(Tray->CurrentIcon().isNull());
    QVERIFY(!Tray->HasAnimation());
    QCOMPARE(Tray->IconId(), 1046u);
    QCOMPARE(Tray->NewsKind, TNewsKind::None);
    QVERIFY(!SystemIcon()->isVisible());
}

void TrayIconTest::tipBeforeShowIsIgnored() {
    // A tip given while hidden is dropped, not kept for later; the tip that ends up shown is the
    // one passed to ShowIcon.
    Tray->SetTip("early");
    QVERIFY(Tray->Tip().isEmpty());
    Tray->ShowIcon(SmallIcon(), "Quorvel v.1");
    QVERIFY(Tray->IsShown());
    QCOMPARE(Tray->Tip(), QString("Quorvel v.1"));
    QCOMPARE(SystemIcon()->toolTip(), QString("Quorvel v.1"));
    QCOMPARE(Tray->CurrentIcon().cacheKey(), SmallIcon().cacheKey());
}

void TrayIconTest::tipKeepsFirst63Characters() {
    // Seventy Cyrillic letters: characters, not bytes of UTF-8, are counted.
    const QString tip = QString(QChar(0x0416)).repeated(60) + "0123456789";
    // Worked example: 60 letters plus ten digits make 70 characters; the tray keeps the first 63,
    // that is the 60 letters and "012", both in Tip and in the system icon's tool tip.
    Tray->ShowIcon(SmallIcon(), tip);
    QCOMPARE(Tray->Tip(), tip.left(63));
    QCOMPARE(SystemIcon()->toolTip(), tip.left(63));

    // Boundary: 64 characters are cut to 63, while exactly 63 pass whole, so 63 is the longest tip
    // kept as given.
    Tray->SetTip(QString("x").repeated(64));
    QCOMPARE(Tray->Tip(), QString("x").repeated(63));
    Tray->SetTip(QString("y").repeated(63));
    QCOMPARE(Tray->Tip(), QString("y").repeated(63));
}

void TrayIconTest::showTwiceOnlyChangesPictureAndTip() {
    Tray->ShowIcon(SmallIcon(), "first");
    const QIcon eye = ResourceIcon(IconEyeOpen);
    // A second ShowIcon on an icon already shown does not hide it; only the picture and tip
    // change, and the window icon follows.
    Tray->ShowIcon(eye, "second");
    QVERIFY(Tray->IsShown());
    QCOMPARE(Tray->CurrentIcon().cacheKey(), eye.cacheKey());
    QCOMPARE(SystemIcon()->icon().cacheKey(), eye.cacheKey());
    QCOMPARE(Tray->Tip(), QString("second"));
    QCOMPARE(WindowIconKey(), eye.cacheKey());
}

void TrayIconTest::hideForgetsThePicture() {
    Tray->ShowIcon(SmallIcon(), "tip");
    // Hiding also clears CurrentIcon, so a later show starts without the old picture.
    Tray->HideIcon();
    QVERIFY(!Tray->IsShown());
    QVERIFY(Tray->CurrentIcon().isNull());
    QVERIFY(!SystemIcon()->isVisible());
    // Hiding an icon that is already hidden is accepted and leaves it hidden.
    Tray->HideIcon();
    QVERIFY(!Tray->IsShown());
}

void TrayIconTest::setIconAlwaysReachesTheWindow() {
    // Not shown: only the taskbar button changes (the eye blinks there during a check).
    const QIcon eye = ResourceIcon(IconEyeClosed);
    Tray->SetIcon(eye);
    QVERIFY(Tray->CurrentIcon().isNull());
    QCOMPARE(WindowIconKey(), eye.cacheKey());

    // Once shown, the same SetIcon call reaches CurrentIcon, the system icon and the window
    // together.
    Tray->ShowIcon(SmallIcon(), "tip");
    const QIcon mail = ResourceIcon(IconMail);
    Tray->SetIcon(mail);
    QCOMPARE(Tray->CurrentIcon().cacheKey(), mail.cacheKey());
    QCOMPARE(SystemIcon()->icon().cacheKey(), mail.cacheKey());
    QCOMPARE(WindowIconKey(), mail.cacheKey());
}

void TrayIconTest::checkingAnimationRunsEndlessly() {
    Tray->ShowIcon(SmallIcon(), "Quorvel v.1");
    Tray->NewAnimation();
    Tray->AddFrameFromResource(IconEyeOpen, 1000);
    Tray->AddFrameFromResource(IconEyeClosed, 150);
    Tray->AddFrameFromResource(IconEyeOpen, 300);
    Tray->AddFrameFromResource(IconEyeClosed, 150);
    // -1 asks for endless play: Repeats stays -1 on every tick and the animation never stops by
    // itself.
    Tray->StartAnimation(-1);

    const qint64 open = ResourceIcon(IconEyeOpen).cacheKey();
    const qint64 closed = ResourceIcon(IconEyeClosed).cacheKey();
    const qint64 icons[] = {open, closed, open, closed};
    const int durations[] = {1000, 150, 300, 150};
    // Three full rounds and a bit, ticked by hand.
    for (int tick = 0; tick < 14; ++tick) {
        // Fourteen ticks over four frames: tick 13 gives 13 % 4 = 1, so the index wraps to 0 after
        // the last frame and the final check lands on the second frame of the fourth round.
        const int frame = tick % 4;
        QCOMPARE(Tray->FrameIndex(), frame);
        QCOMPARE(Tray->CurrentIcon().cacheKey(), icons[frame]);
        QCOMPARE(WindowIconKey(), icons[frame]);
        QVERIFY(Tray->IsAnimating());
        // The timer interval is reset to each frame's own duration, so the 1000 ms open eye is
        // followed by a 150 ms blink.
        QCOMPARE(Tray->TimerInterval(), durations[frame]);
        QCOMPARE(Tray->Repeats(), -1);
        Tray->NextFrame();
    }
}

void TrayIconTest::roundsPlayFramesThenKeepTheLast_data() {
    QTest::addColumn<int>("rounds");
    // Worked numbers: framesShown is 2 × (rounds + 1), so 0 plays the two frames once, 1 twice and
    // 2 three times; the argument counts extra rounds after the first.
    QTest::addColumn<int>("framesShown");
    QTest::newRow("once") << 0 << 2;
    QTest::newRow("twice") << 1 << 4;
    QTest::newRow("three times") << 2 << 6;
}

void TrayIconTest::roundsPlayFramesThenKeepTheLast() {
    QFETCH(int, rounds);
    QFETCH(int, framesShown);

    const QIcon first = ResourceIcon(IconTransparent);
    const QIcon second = ResourceIcon(IconComments);
    Tray->ShowIcon(SmallIcon(), "tip");
    Tray->NewAnimation();
    Tray->AddFrame(first, 600);
    Tray->AddFrame(second, 700);
    Tray->StartAnimation(rounds);
    for (int shown = 0; shown < framesShown; ++shown) {
        QVERIFY(Tray->IsAnimating());
        QCOMPARE(Tray->FrameIndex(), shown % 2);
        QCOMPARE(Tray->CurrentIcon().cacheKey(), (shown % 2 ? second : first).cacheKey());
        Tray->NextFrame();
    }
    // After the last NextFrame the animation has stopped on its last frame, which stays on the
    // tray and the window, while the frame list itself is kept.
    QVERIFY(!Tray->IsAnimating());
    QCOMPARE(Tray->CurrentIcon().cacheKey(), second.cacheKey());
    QCOMPARE(WindowIconKey(), second.cacheKey());
    QVERIFY(Tray->HasAnimation());
    QCOMPARE(Tray->AnimationFrames()->size(), std::size_t(2));
}

void TrayIconTest::newAnimationStopsTheRunningOne() {
    Tray->ShowIcon(SmallIcon(), "tip");
    Tray->NewAnimation();
    Tray->AddFrameFromResource(IconTransparent, 600);
    Tray->AddFrameFromResource(IconMail, 600);
    Tray->StartAnimation(-1);
    Tray->NextFrame();
    QVERIFY(Tray->IsAnimating());

    // Started at frame 0, one NextFrame moved to the mail frame; a new animation stops that run
    // and begins an empty list, but the mail picture stays on.
    Tray->NewAnimation();
    QVERIFY(!Tray->IsAnimating());
    QVERIFY(Tray->HasAnimation());
    QVERIFY(Tray->AnimationFrames()->empty());
    QCOMPARE(Tray->CurrentIcon().cacheKey(), ResourceIcon(IconMail).cacheKey());
}

void TrayIconTest::clearAnimationKeepsThePicture() {
    Tray->ShowIcon(SmallIcon(), "tip");
    Tray->NewAnimation();
    Tray->AddFrameFromResource(IconTransparent, 600);
    Tray->AddFrameFromResource(IconFriends, 600);
    Tray->StartAnimation(-1);
    Tray->NextFrame();
    // Clearing drops the frame list as well as stopping, unlike the end of rounds, and leaves the
    // last frame shown.
    Tray->ClearAnimation();
    QVERIFY(!Tray->HasAnimation());
    QVERIFY(!Tray->IsAnimating());
    const qint64 friends = ResourceIcon(IconFriends).cacheKey();
    QCOMPARE(Tray->CurrentIcon().cacheKey(), friends);
    // A late tick of a cleared animation changes nothing.
    Tray->NextFrame();
    QCOMPARE(Tray->CurrentIcon().cacheKey(), friends);
    QVERIFY(!Tray->IsAnimating());
    Tray->ClearAnimation();

    // Back to rest, as the window and the end of a check do it.
    Tray->SetIcon(SmallIcon());
    Tray->SetTip("Quorvel v.1");
    QCOMPARE(Tray->CurrentIcon().cacheKey(), SmallIcon().cacheKey());
    QCOMPARE(Tray->Tip(), QString("Quorvel v.1"));
}

void TrayIconTest::nothingWithoutPreparedFrames() {
    Tray->ShowIcon(SmallIcon(), "tip");
    // AddFrameFromResource with no NewAnimation before it adds nothing, and StartAnimation then
    // has nothing to play, so the resting picture stays.
    Tray->AddFrameFromResource(IconMail, 600);
    Tray->StartAnimation(-1);
    QVERIFY(!Tray->HasAnimation());
    QVERIFY(!Tray->IsAnimating());
    QCOMPARE(Tray->CurrentIcon().cacheKey(), SmallIcon().cacheKey());
}

void TrayIconTest::emptyAnimationDoesNothing() {
    Tray->ShowIcon(SmallIcon(), "tip");
    Tray->NewAnimation();
    // With no frames added StartAnimation does not start, and a tick leaves the picture as it was.
    Tray->StartAnimation(-1);
    QVERIFY(!Tray->IsAnimating());
    Tray->NextFrame();
    QCOMPARE(Tray->CurrentIcon().cacheKey(), SmallIcon().cacheKey());
}

void TrayIconTest::timerPlaysTheFrames() {
    Tray->ShowIcon(SmallIcon(), "tip");
    Tray->NewAnimation();
    Tray->AddFrameFromResource(IconEyeOpen, 20);
    Tray->AddFrameFromResource(IconEyeClosed, 20);
    // 1 means one extra round: four frames of 20 ms, about 80 ms, while QTRY_VERIFY_WITH_TIMEOUT
    // spins the event loop for up to 5 s so the real timer can fire. When play ends, Repeats reads
    // -1 and the last frame, the closed eye, stays.
    Tray->StartAnimation(1);
    QTRY_VERIFY_WITH_TIMEOUT(!Tray->IsAnimating(), 5000);
    QCOMPARE(Tray->Repeats(), -1);
    QCOMPARE(Tray->CurrentIcon().cacheKey(), ResourceIcon(IconEyeClosed).cacheKey());
}

void TrayIconTest::newsKindIsKept() {
    // NewsKind is a plain public field; showing, animating, clearing and hiding all leave it as
    // set.
    Tray->NewsKind = TNewsKind::Friends;
    Tray->ShowIcon(SmallIcon(), "tip");
    Tray->NewAnimation();
    Tray->AddFrameFromResource(IconTransparent, 600);
    Tray->AddFrameFromResource(IconFriends, 600);
    Tray->StartAnimation(-1);
    Tray->ClearAnimation();
    Tray->HideIcon();
    QCOMPARE(Tray->NewsKind, TNewsKind::Friends);
}

void TrayIconTest::clicksBecomeSignals() {
    QSignalSpy clicked(Tray, &TTrayIcon::Clicked);
    QSignalSpy doubleClicked(Tray, &TTrayIcon::DoubleClicked);
    QSignalSpy menu(Tray, &TTrayIcon::ContextMenuRequested);

    // Emitting activated directly plays the desktop's part: Trigger raises Clicked, MiddleClick
    // raises nothing, so Clicked stays at one, DoubleClick raises DoubleClicked and Context raises
    // ContextMenuRequested.
    emit SystemIcon()->activated(QSystemTrayIcon::Trigger);
    emit SystemIcon()->activated(QSystemTrayIcon::MiddleClick);
    QCOMPARE(clicked.count(), 1);
    emit SystemIcon()->activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(doubleClicked.count(), 1);
    emit SystemIcon()->activated(QSystemTrayIcon::Context);
    QCOMPARE(menu.count(), 1);

    // With a menu of its own the system pops it up; no second menu is asked for.
    QMenu trayMenu;
    // Once a menu is set, a Context activation raises none of the three signals, so every count
    // stays as it was.
    Tray->SetContextMenu(&trayMenu);
    emit SystemIcon()->activated(QSystemTrayIcon::Context);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(doubleClicked.count(), 1);
}

// QTEST_MAIN builds the application object and runs the slots; the .moc include is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TrayIconTest)
#include "trayicon_test.moc"
