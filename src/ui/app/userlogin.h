#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

// The password prompt: the caller sets the login and reads the password.
class TUserLoginWin : public QDialog {
    Q_OBJECT
public:
    explicit TUserLoginWin(QWidget* owner = nullptr);

    // login and password in windows-1251.
    void SetLogin(const std::string& login);
    std::string PasswordText() const;

    // One prompt for login, the password field empty; false when not closed with
    // OK. Fits TUserSession::PasswordPrompt.
    static bool Ask(QWidget* owner, const std::string& login, std::string& password);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* LoginLabel;
    QLineEdit* PasswordEdit;
};
