#include "ui/app/adduser.h"

#include "core/settings/profile.h"
#include "ui/common/dialogframe.h"
#include "ui/common/qtext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TAddUserWin::TAddUserWin(QWidget* owner)
    : QDialog(owner) {
    setObjectName("AddUserWin");
    setWindowTitle(Ru("Новый пользователь"));

    Label1 = new QLabel(Ru("Ник пользователя:"), this);
    Label1->setObjectName("Label1");
    Login = new QLineEdit(this);
    Login->setObjectName("Login");
    Label1->setBuddy(Login);

    Ok = new QPushButton("OK", this);
    Ok->setObjectName("Ok");
    Ok->setDefault(true);
    // Qt's own caption, so its translation applies ("Отмена").
    Cancel = new QPushButton(QCoreApplication::translate("QPlatformTheme", "Cancel"), this);
    Cancel->setObjectName("Cancel");
    connect(Ok, &QPushButton::clicked, this, &TAddUserWin::OkClick);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Login);
    layout->addStretch(1);
    layout->addLayout(buttons);
    FixDialogSize(this, QSize(271, 108));
}

std::string TAddUserWin::LoginText() const {
    return FromQt(Login->text());
}

void TAddUserWin::OkClick() {
    const QString typed = Login->text();
    // A character without a windows-1251 form would turn into "?" and name
    // another user than the one typed.
    const bool representable = ToQt(FromQt(typed)) == typed;
    if (!representable || !IsUsableLogin(FromQt(typed))) {
        Login->setFocus();
        QApplication::beep();
        return;
    }
    accept();
}

void TAddUserWin::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
