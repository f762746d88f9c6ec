/*
 * Asks for a new user's login in a small dialog of fixed size, centred on the primary screen. OK
 * goes through OkClick, which accepts only a login that survives a round trip through windows-1251
 * and that IsUsableLogin allows. Cancel rejects, and LoginText gives the typed text in
 * windows-1251.
 */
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

    auto* caption = new QLabel(Ru("Ник пользователя:"), this);
    caption->setObjectName("Label1");
    LoginEdit = new QLineEdit(this);
    LoginEdit->setObjectName("Login");
    caption->setBuddy(LoginEdit);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("Ok");
    ok->setDefault(true);
    // Qt's own caption, so its translation applies ("Отмена").
    auto* cancel = new QPushButton(QCoreApplication::translate("QPlatformTheme", "Cancel"), this);
    cancel->setObjectName("Cancel");
    // OK is not tied to accept, so a refused login keeps the dialog open with the text still in
    // place.
    connect(ok, &QPushButton::clicked, this, &TAddUserWin::OkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(LoginEdit);
    layout->addStretch(1);
    layout->addLayout(buttons);
    FixDialogSize(this, QSize(271, 108));
}

std::string TAddUserWin::LoginText() const {
    return FromQt(LoginEdit->text());
}

void TAddUserWin::OkClick() {
    const QString typed = LoginEdit->text();
    // A character without a windows-1251 form would turn into "?" and name
    // another user than the one typed.
    const bool representable = ToQt(FromQt(typed)) == typed;
    // Refused: focus goes back to the edit and the machine beeps; nothing else tells the user why.
    if (!representable || !IsUsableLogin(FromQt(typed))) {
        LoginEdit->setFocus();
        QApplication::beep();
        return;
    }
    accept();
}

void TAddUserWin::showEvent(QShowEvent* event) {
    // Centred on the primary screen's free area each time the dialog is shown, before Qt shows it;
    // with no screen, Qt's own position stays.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
