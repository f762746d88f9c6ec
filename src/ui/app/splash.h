#pragma once

#include <QWidget>

class QLabel;

// Borderless window without buttons shown while a user's data is loaded or saved.
// The caller sets the message, shows the window, lets it paint, and deletes it
// when the work is done.
class TSplashWin : public QWidget {
    Q_OBJECT
public:
    explicit TSplashWin(QWidget* owner = nullptr);

    // Shown as plain text: the message names the user.
    void SetText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Message;
};
