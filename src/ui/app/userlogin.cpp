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

    IconImage = new QLabel(this);
    IconImage->setObjectName("IconImage");
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DialogYesButton);
    IconImage->setPixmap(icon.pixmap(32, 32));

    Label1 = new QLabel(Ru("Логин:"), this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(Ru("Пароль:"), this);
    Label2->setObjectName("Label2");
    Login = new QLabel(this);
    Login->setObjectName("Login");
    Login->setTextFormat(Qt::PlainText);
    Password = new QLineEdit(this);
    Password->setObjectName("Password");
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet("lineedit-password-character: 42");
    Label2->setBuddy(Password);

    Enter = new QPushButton(Ru("ОК"), this);
    Enter->setObjectName("Enter");
    Enter->setDefault(true);
    Cancel = new QPushButton(Ru("Отмена"), this);
    Cancel->setObjectName("Cancel");
    connect(Enter, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Login, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(Password, 1, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(IconImage, 0, Qt::AlignTop);
    top->addLayout(fields, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Enter);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addLayout(buttons);
    Password->setFocus();
    FixDialogSize(this, QSize(275, 132));
}

void TUserLoginWin::SetLogin(const std::string& login) {
    Login->setText(ToQt(login));
    // A long login widens the prompt rather than being cut.
    FixDialogSize(this, QSize(275, 132));
}

std::string TUserLoginWin::PasswordText() const {
    return FromQt(Password->text());
}

bool TUserLoginWin::Ask(QWidget* owner, const std::string& login, std::string& password) {
    // The program is being ended: nobody is there to answer.
    if (Dialogs::Dismissing())
        return false;
    TUserLoginWin prompt(owner);
    prompt.SetLogin(login);
    prompt.Password->clear();
    if (prompt.exec() != QDialog::Accepted)
        return false;
    password = prompt.PasswordText();
    return true;
}

void TUserLoginWin::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
