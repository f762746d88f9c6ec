#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// The question asked before the main window closes.
class TCloseDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog's results.
    enum : int {
        ResultClose = 1,    // "Закрыть": let the window close
        ResultCancel = 2,   // "Отмена" or the close box: keep it open
        ResultMinimize = 5, // "Свернуть": keep it open and minimize
    };

    explicit TCloseDlg(QWidget* owner = nullptr);

    // Shows the dialog modally and returns its result; showTips becomes the
    // opposite of the box "Не показывать предупреждения", whatever the result.
    static int Ask(QWidget* owner, bool& showTips);

    QLabel* IconImage;
    QLabel* StaticText1;
    QCheckBox* ShowTips;
    QPushButton* ButtonCancel;
    QPushButton* ButtonOk;
    QPushButton* Minimize;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
};
