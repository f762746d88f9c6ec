/*
 * Wraps a QSystemTrayIcon for the main window. ShowIcon and HideIcon keep a Shown flag along with
 * the current picture and tip, and SetIcon also sets the window's own icon. A single-shot timer
 * drives frame animations: NewAnimation, then AddFrame calls, then StartAnimation. After that each
 * timeout calls NextFrame, which shows a frame through SetIcon and restarts the timer with that
 * frame's duration. Tray activations are turned into the Clicked, DoubleClicked and
 * ContextMenuRequested signals.
 */
#include "ui/widgets/trayicon.h"

#include "core/error.h"
#include "ui/common/plaintext.h"
#include "ui/widgets/icons.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QWidget>

TTrayIcon::TTrayIcon(QWidget* window, unsigned iconId)
    : QObject(window)
    , Window(window)
    , Tray(nullptr)
    , FIconId(iconId)
    , Timer(nullptr) {
    if (!window)
        throw Exception("Window Handle must be set");
    Tray = new QSystemTrayIcon(this);
    Tray->setObjectName(QStringLiteral("TrayIcon"));
    connect(Tray, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("AnimationTimer"));
    // Single-shot so each frame can set its own duration: NextFrame restarts the timer every time
    // instead of relying on one fixed interval.
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &TTrayIcon::NextFrame);
}

TTrayIcon::~TTrayIcon() {
    // Only hides the tray entry; the tray and the timer are Qt children of this object and are
    // deleted with it.
    HideIcon();
}

bool TTrayIcon::IsAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::ShowIcon(const QIcon& icon, const QString& tip) {
    // Already shown: goes through SetIcon and SetTip so the window icon follows and the tip is
    // cut, and show() is not called again.
    if (Shown) {
        SetIcon(icon);
        SetTip(tip);
        return;
    }
    Shown = true;
    FCurrentIcon = icon;
    // The tip is cut to TipLength (63) characters before PlainToolTip sees it; FTip keeps the cut
    // text.
    FTip = tip.left(TipLength);
    Tray->setIcon(FCurrentIcon);
    Tray->setToolTip(PlainToolTip(FTip));
    // With no notification area the flag, picture and tip are still recorded; only show() is
    // skipped.
    if (IsAvailable())
        Tray->show();
}

void TTrayIcon::HideIcon() {
    if (!Shown)
        return;
    Tray->hide();
    Shown = false;
    FCurrentIcon = QIcon();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    if (Shown) {
        FCurrentIcon = icon;
        Tray->setIcon(icon);
    }
    // The taskbar button follows in every case, also while the window is visible.
    if (Window)
        Window->setWindowIcon(icon);
}

void TTrayIcon::SetTip(const QString& tip) {
    if (!Shown)
        return;
    FTip = tip.left(TipLength);
    Tray->setToolTip(PlainToolTip(FTip));
}

void TTrayIcon::NewAnimation() {
    // Stops a running animation and drops its frames first, so frames from an earlier animation
    // never mix into the new one.
    ClearAnimation();
    Frames = std::make_unique<std::vector<TAnimationFrame>>();
}

void TTrayIcon::ClearAnimation() {
    if (!Frames)
        return;
    Timer->stop();
    Frames.reset();
}

void TTrayIcon::AddFrame(const QIcon& icon, int duration) {
    if (Frames)
        Frames->push_back(TAnimationFrame{icon, duration});
}

void TTrayIcon::AddFrameFromResource(int id, int duration) {
    AddFrame(ResourceIcon(id), duration);
}

void TTrayIcon::StartAnimation(int rounds) {
    if (!Frames)
        return;
    // rounds counts extra passes. NextFrame decrements only when it wraps past the last frame and
    // stops once FRepeats drops below zero, so rounds 1 plays the frames twice.
    FRepeats = rounds;
    // -1 so the first NextFrame steps to frame 0 without counting a round.
    FFrameIndex = -1;
    NextFrame();
}

void TTrayIcon::NextFrame() {
    if (!Frames)
        return;
    // An animation without frames has nothing to show, however many rounds it was given.
    if (Frames->empty()) {
        StopAnimation();
        return;
    }
    ++FFrameIndex;
    if (FFrameIndex >= static_cast<int>(Frames->size())) {
        // -1 means endless: the counter is never decremented and the index just wraps to 0.
        if (FRepeats != -1) {
            --FRepeats;
            if (FRepeats < 0) {
                StopAnimation();
                return;
            }
        }
        FFrameIndex = 0;
    }
    const TAnimationFrame& frame = (*Frames)[static_cast<std::size_t>(FFrameIndex)];
    SetIcon(frame.Icon);
    // The timer fires once after this frame's duration and calls NextFrame again; a duration of 0
    // fires on the next pass of the event loop.
    Timer->start(frame.Duration);
}

void TTrayIcon::StopAnimation() {
    Timer->stop();
}

bool TTrayIcon::IsAnimating() const {
    return Timer->isActive();
}

int TTrayIcon::TimerInterval() const {
    return Timer->interval();
}

void TTrayIcon::SetContextMenu(QMenu* menu) {
    Tray->setContextMenu(menu);
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit Clicked();
        break;
    case QSystemTrayIcon::DoubleClick:
        emit DoubleClicked();
        break;
    case QSystemTrayIcon::Context:
        // With a menu set the system shows it itself, so no signal is emitted.
        if (!Tray->contextMenu())
            emit ContextMenuRequested(QCursor::pos());
        break;
    default:
        break;
    }
}
