/*
 * Builds a modal password prompt that shows the login as plain text above a masked password field;
 * Ask runs it once and hands back the password only when OK closes it.
 */
#include "ui/app/userlogin.h"

#include "ui/common/caption.h"
#include "ui/common/dialogframe.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

TUserLoginWin::TUserLoginWin(QWidget* owner)
    : QDialog(owner) {
    setObjectName("UserLoginWin");
    setWindowTitle(ProgramTitle() + Ru(" - Авторизация"));

    auto* icon = new QLabel(this);
    icon->setObjectName("IconImage");
    QIcon picture = QApplication::windowIcon();
    if (picture.isNull())
        picture = style()->standardIcon(QStyle::SP_DialogYesButton);
    icon->setPixmap(picture.pixmap(32, 32));

    auto* loginCaption = new QLabel(Ru("Логин:"), this);
    loginCaption->setObjectName("Label1");
    auto* passwordCaption = new QLabel(Ru("Пароль:"), this);
    passwordCaption->setObjectName("Label2");
    LoginLabel = new QLabel(this);
    LoginLabel->setObjectName("Login");
    LoginLabel->setTextFormat(Qt::PlainText);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName("Password");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setStyleSheet("lineedit-password-character: 42");
    passwordCaption->setBuddy(PasswordEdit);

    auto* enter = new QPushButton(Ru("ОК"), this);
    enter->setObjectName("Enter");
    // As the default button, OK is pressed by Enter in the password field, so typing the password
    // and pressing Enter logs in.
    enter->setDefault(true);
    auto* cancel = new QPushButton(Ru("Отмена"), this);
    cancel->setObjectName("Cancel");
    // accept and reject end exec() with Accepted or Rejected, which Ask reads.
    connect(enter, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(loginCaption, 0, 0);
    fields->addWidget(LoginLabel, 0, 1);
    fields->addWidget(passwordCaption, 1, 0);
    fields->addWidget(PasswordEdit, 1, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(fields, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(enter);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Focus starts in the password field, since the login is only shown and cannot be edited.
    PasswordEdit->setFocus();
    FixDialogSize(this, QSize(275, 132));
}

void TUserLoginWin::SetLogin(const std::string& login) {
    LoginLabel->setText(ToQt(login));
    // A long login widens the prompt rather than being cut.
    FixDialogSize(this, QSize(275, 132));
}

// FromQt turns the field's text back into the std::string form that SetLogin takes through ToQt.
std::string TUserLoginWin::PasswordText() const {
    return FromQt(PasswordEdit->text());
}

bool TUserLoginWin::Ask(QWidget* owner, const std::string& login, std::string& password) {
    // The program is being ended: nobody is there to answer.
    if (Dialogs::Dismissing())
        return false;
    // The prompt lives on the stack, so it is destroyed when Ask returns.
    TUserLoginWin prompt(owner);
    prompt.SetLogin(login);
    // Any close other than OK, such as Cancel or the window's close button, returns false and
    // leaves password as it was.
    if (prompt.exec() != QDialog::Accepted)
        return false;
    password = prompt.PasswordText();
    return true;
}

// Centred on the primary screen's available area on every show, after the constructor and SetLogin
// have settled the size; without a primary screen the position Qt picks stands.
void TUserLoginWin::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
