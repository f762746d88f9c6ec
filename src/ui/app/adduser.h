#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

// Asks for the login of a new user.
class TAddUserWin : public QDialog {
    Q_OBJECT
public:
    explicit TAddUserWin(QWidget* owner = nullptr);

    // The typed login in windows-1251, exactly as typed.
    std::string LoginText() const;

public slots:
    // Ends the dialog with OK only for a login that can name a folder of its own
    // (and has a windows-1251 form); otherwise focus on the edit and a beep.
    void OkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* LoginEdit;
};
