#pragma once

#include "core/news/notify.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>
#include <vector>

class QMenu;
class QTimer;
class QWidget;

// One frame of a tray animation.
struct TAnimationFrame {
    QIcon Icon;
    int Duration = 0; // milliseconds
};

// The program's icon in the notification area: picture, tooltip and small frame
// animations (the checking eye, the news blinking). Every picture it is given also
// becomes the main window's icon, so the taskbar button shows the same thing.
//
// Where the desktop has no notification area the object keeps its whole state
// (shown or not, picture, tip, animation) and simply shows nothing; IsAvailable()
// tells the main window to minimize normally instead of hiding.
//
// Main thread only.
class TTrayIcon : public QObject {
    Q_OBJECT

public:
    // window: the main window, whose icon follows SetIcon. Raises Exception
    // "Window Handle must be set" when it is null. The icon is not shown yet.
    explicit TTrayIcon(QWidget* window, unsigned iconId = 1046);
    ~TTrayIcon() override;

    // What a click on the icon is to open. Set by the news signal and the main window.
    TNewsKind NewsKind = TNewsKind::None;

    // Puts the icon into the notification area; when it is there already, only
    // changes its picture and tip.
    void ShowIcon(const QIcon& icon, const QString& tip);
    void HideIcon();
    // Changes the picture in the notification area when shown; the window's icon always.
    void SetIcon(const QIcon& icon);
    // Changes the tip (first 63 characters) when shown; does nothing otherwise.
    void SetTip(const QString& tip);

    // Animation: NewAnimation, AddFrame... then StartAnimation.
    void NewAnimation();
    // Drops the frames and the timer; the picture on show stays.
    void ClearAnimation();
    // Both do nothing while no animation has been prepared.
    void AddFrame(const QIcon& icon, int duration);
    void AddFrameFromResource(int id, int duration);
    // rounds: -1 plays until cleared; 0 plays the frames once; n plays them n + 1
    // times. A finished animation keeps its last frame on show.
    void StartAnimation(int rounds);
    // The timer's tick: shows the next frame or ends the animation.
    void NextFrame();
    void StopAnimation();

    bool IsAvailable() const;
    // Whether the icon is (logically) in the notification area.
    bool IsShown() const { return Shown; }
    QIcon CurrentIcon() const { return FCurrentIcon; }
    QString Tip() const { return FTip; }
    unsigned IconId() const { return FIconId; }
    bool HasAnimation() const { return Frames != nullptr; }
    const std::vector<TAnimationFrame>* AnimationFrames() const { return Frames.get(); }
    int FrameIndex() const { return FFrameIndex; }
    int Repeats() const { return FRepeats; }
    // True while the timer runs; its interval is the frame's duration.
    bool IsAnimating() const;
    int TimerInterval() const;

    // With a menu the system shows it on a right click by itself (the only way
    // some notification hosts show one at all) and ContextMenuRequested is not
    // emitted. The menu is not owned.
    void SetContextMenu(QMenu* menu);

    static constexpr int TipLength = 63;

signals:
    // The left button was released on the icon.
    void Clicked();
    void DoubleClicked();
    // The right button, with no menu set: pop the tray menu up at pos (global).
    void ContextMenuRequested(QPoint pos);

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QPointer<QWidget> Window;
    QSystemTrayIcon* Tray; // child of this object
    unsigned FIconId;
    bool Shown = false;
    QIcon FCurrentIcon;
    QString FTip;
    std::unique_ptr<std::vector<TAnimationFrame>> Frames;
    int FRepeats = 0;
    // One timer for the object's life; a new animation only stops it.
    QTimer* Timer; // child of this object
    int FFrameIndex = -1;
};
