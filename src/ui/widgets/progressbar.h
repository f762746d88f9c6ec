#pragma once

#include "core/entries/sendthread.h"

#include <QWidget>

class QTimer;

// The thin activity bar of an exchange: a row of white 3-pixel cells over whatever
// lies behind it, which can glide by itself towards a target in half-second steps,
// so a bar with only three known points per exchange still moves smoothly.
//
// It is also the TActivityBar the worker threads drive through their hooks, which
// run on the main thread.
class TMyProgress : public QWidget, public TActivityBar {
    Q_OBJECT

public:
    explicit TMyProgress(QWidget* parent = nullptr);
    ~TMyProgress() override;

    // TActivityBar.
    void SetVisible(bool visible) override;
    void SetPosition(int value) override;
    // Glides from the current position to target; duration in milliseconds.
    void MoveTo(int target, int duration) override;

    // One step of the glide; the timer runs it every Interval milliseconds.
    void Tick();

    int Position() const { return FPosition; }
    int Target() const { return FTarget; }
    int Step() const { return FStep; }
    int Max() const { return FMax; }
    int Interval() const { return FInterval; }
    bool IsGliding() const;
    // How many pixels of the bar the cells cover (the last cell may reach up to 2 more).
    int FilledWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FPosition = 0;
    int FTarget = 0;
    int FStep = 0;
    QTimer* Timer; // child of this widget
    int FMax = 100;
    int FInterval = 500;
};
