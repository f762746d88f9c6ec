#include "ui/widgets/progressbar.h"

#include <QPainter>
#include <QTimer>

TMyProgress::TMyProgress(QWidget* parent)
    : QWidget(parent)
    , Timer(new QTimer(this)) {
    // Windowless in spirit: nothing but the cells is painted, the parent shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Timer->setObjectName(QStringLiteral("GlideTimer"));
    Timer->setInterval(FInterval);
    connect(Timer, &QTimer::timeout, this, &TMyProgress::Tick);
    // Its first tick finds the bar at its target and stops it.
    Timer->start();
}

TMyProgress::~TMyProgress() = default;

void TMyProgress::SetVisible(bool visible) {
    setVisible(visible);
}

void TMyProgress::SetPosition(int value) {
    FPosition = value;
    update();
}

void TMyProgress::MoveTo(int target, int duration) {
    FTarget = target;
    // A glide of no time is a jump; the division below needs a duration.
    if (duration <= 0) {
        Timer->stop();
        if (FTarget > FPosition)
            SetPosition(FTarget);
        return;
    }
    FStep = static_cast<int>(static_cast<long long>(target - FPosition) * FInterval / duration);
    if (FStep <= 0)
        FStep = 1;
    Timer->start();
}

void TMyProgress::Tick() {
    const int next = FPosition + FStep;
    if (next >= FTarget) {
        Timer->stop();
        if (FTarget > FPosition)
            SetPosition(FTarget);
        return;
    }
    SetPosition(next);
}

bool TMyProgress::IsGliding() const {
    return Timer->isActive();
}

int TMyProgress::FilledWidth() const {
    if (FMax == 0)
        return 0;
    return static_cast<int>(static_cast<long long>(width()) * FPosition / FMax);
}

void TMyProgress::paintEvent(QPaintEvent*) {
    const int filled = FilledWidth();
    if (filled <= 0)
        return;
    QPainter painter(this);
    for (int x = 0; x < filled; x += 4)
        painter.fillRect(x, 0, 3, height(), Qt::white);
}
