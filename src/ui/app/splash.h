#pragma once

#include <QWidget>

class QFrame;
class QLabel;

// Borderless window without buttons shown while a user's data is loaded or saved.
// The caller puts the message into Panel1, shows the window, lets it paint, and
// deletes it when the work is done.
class TSplashWin : public QWidget {
    Q_OBJECT
public:
    explicit TSplashWin(QWidget* owner = nullptr);

    QFrame* Panel2;
    QLabel* Image1;
    QLabel* Panel1; // its text is the message

protected:
    void showEvent(QShowEvent* event) override;
};
