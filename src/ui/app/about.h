#pragma once

#include <QDialog>

class QLabel;

// The modal about box.
class TAboutWin : public QDialog {
    Q_OBJECT
public:
    explicit TAboutWin(QWidget* owner = nullptr);

    // The service's home page: ServiceBaseAddress(), no path.
    static QString HomePage();

public slots:
    // Opens the home page in the default browser; a failure is not reported.
    void JournalLinkClick();
    // Escape and the close box end the box with the OK result too.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* JournalLink;
};
