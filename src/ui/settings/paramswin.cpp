#include "ui/settings/paramswin.h"

#include "core/error.h"
#include "core/friends/friendsthread.h"
#include "core/settings/autorun.h"
#include "core/settings/params.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/widgets/progressbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

namespace {

QString PlainCaption() {
    QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

// Memos hold CR LF line breaks in the records and on the wire, LF in the widget.
void SetMemoText(QPlainTextEdit* memo, const std::string& text) {
    memo->setPlainText(ToQt(text).replace("\r\n", "\n"));
}

std::string MemoText(const QPlainTextEdit* memo) {
    return FromQt(memo->toPlainText().replace("\n", "\r\n"));
}

// A decimal number, or the standard conversion error.
std::int32_t ToInt(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok, 10);
    if (!ok)
        throw Exception(FromQt(Ru("'%1' не является допустимым целым числом").arg(edit->text())));
    return value;
}

QCheckBox* NewCheckBox(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(Ru(caption), parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, bool masked = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet("lineedit-password-character: 42");
    }
    return edit;
}

QPlainTextEdit* NewMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    return memo;
}

QGroupBox* NewGroup(QWidget* parent, const char* caption) {
    return new QGroupBox(Ru(caption), parent);
}

} // namespace

TParamsWin::TParamsWin(Host& host, TMyParams& params, TGeneralParams& general, QWidget* owner)
    : QDialog(owner)
    , ExecutablePath(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString())
    , TheHost(host)
    , Params(params)
    , General(general) {
    BuildForm();
    FillControls();
}

TParamsWin::~TParamsWin() {
    if (!FriendsThread)
        return;
    // Its synchronized calls need this thread's event loop until it ends.
    while (!FriendsThread->Finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    FriendsThread->WaitFor();
}

QStringList TParamsWin::TimeDiffItems() {
    return {Ru("(-10.0) ***"),
            Ru("(-9.0) ***"),
            Ru("(-8.0) ***"),
            Ru("(-7.0) ***"),
            Ru("(-6.0) ***"),
            Ru("(-5.0) ***"),
            Ru("(-4.0) ***"),
            Ru("(-3.0) ***"),
            Ru("(-2.0) ***"),
            Ru("(-1.0) Калининград "),
            Ru("(0.0) Москва "),
            Ru("(+1.0) Самара, Астрахань "),
            Ru("(+2.0) Пермь, Тюмень, Курган "),
            Ru("(+3.0) Омск "),
            Ru("(+4.0) Красноярск, Кемерово "),
            Ru("(+5.0) Улан-Уде "),
            Ru("(+6.0) Чита, Якутск "),
            Ru("(+7.0) Хабаровск "),
            Ru("(+8.0) Магадан "),
            Ru("(+9.0) Анадырь "),
            Ru("(+10.0) ***")};
}

int TParamsWin::TimeDiffIndex() const {
    // Typing into the box leaves no item selected unless the text is an item's.
    const QString text = TimeDiff->currentText();
    const int current = TimeDiff->currentIndex();
    if (current >= 0 && TimeDiff->itemText(current) == text)
        return current;
    return TimeDiff->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TParamsWin::BuildForm() {
    setObjectName("ParamsWin");
    setWindowTitle(Ru("Настройки"));
    resize(330, 351);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");

    // "Соединение"
    auto* connection = new QWidget;
    connection->setObjectName("ConnectionPage");
    auto* authorization = NewGroup(connection, "Авторизация");
    Login = NewEdit(authorization, "Login");
    Login->setEnabled(false);
    Password = NewEdit(authorization, "Password", true);
    NoLogin = NewCheckBox(authorization, "NoLogin", "Не запрашивать пароль при запуске");
    auto* authorizationLayout = new QFormLayout(authorization);
    authorizationLayout->addRow(Ru("Логин:"), Login);
    authorizationLayout->addRow(Ru("Пароль:"), Password);
    authorizationLayout->addRow(NoLogin);
    auto* proxy = NewGroup(connection, "Прокси");
    UseProxy = NewCheckBox(proxy, "UseProxy", "Использовать прокси-сервер");
    ProxyHost = NewEdit(proxy, "ProxyHost");
    ProxyPort = NewEdit(proxy, "ProxyPort");
    ProxyAuth = NewCheckBox(proxy, "ProxyAuth", "Прокси с авторизацией");
    ProxyUser = NewEdit(proxy, "ProxyUser");
    ProxyPassword = NewEdit(proxy, "ProxyPassword", true);
    auto* proxyLayout = new QFormLayout(proxy);
    proxyLayout->addRow(UseProxy);
    proxyLayout->addRow(Ru("Адрес:"), ProxyHost);
    proxyLayout->addRow(Ru("Порт:"), ProxyPort);
    proxyLayout->addRow(ProxyAuth);
    proxyLayout->addRow(Ru("Логин:"), ProxyUser);
    proxyLayout->addRow(Ru("Пароль:"), ProxyPassword);
    auto* connectionLayout = new QVBoxLayout(connection);
    connectionLayout->addWidget(authorization);
    connectionLayout->addWidget(proxy);
    connectionLayout->addStretch(1);
    PageControl->addTab(connection, Ru("Соединение"));

    // "Параметры"
    auto* options = new QWidget;
    options->setObjectName("OptionsPage");
    auto* look = NewGroup(options, "Интерфейс");
    MinimizeToTray = NewCheckBox(look, "MinimizeToTray", "Сворачивать в трей");
    AutoRun = NewCheckBox(look, "AutoRun", "Добавить в автозагрузку");
    ShowTips = NewCheckBox(look, "ShowTips", "Показывать предупреждения");
    auto* interfaceLayout = new QVBoxLayout(look);
    interfaceLayout->addWidget(MinimizeToTray);
    interfaceLayout->addWidget(AutoRun);
    interfaceLayout->addWidget(ShowTips);
    auto* time = NewGroup(options, "Настройка времени");
    TimeDiff = new QComboBox(time);
    TimeDiff->setObjectName("TimeDiff");
    TimeDiff->setEditable(true);
    TimeDiff->setInsertPolicy(QComboBox::NoInsert);
    TimeDiff->addItems(TimeDiffItems());
    auto* timeLayout = new QFormLayout(time);
    timeLayout->addRow(Ru("Часовой пояс:"), TimeDiff);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(look);
    optionsLayout->addWidget(time);
    optionsLayout->addStretch(1);
    PageControl->addTab(options, Ru("Параметры"));

    // "Online-сервис"
    auto* service = new QWidget;
    service->setObjectName("ServicePage");
    SendImmediately = NewCheckBox(service, "SendImmediately", "Публиковать записи немедленно");
    auto* check = new QGroupBox(service);
    CheckMessages = NewCheckBox(check, "CheckMessages", "Проверять новые сообщения");
    CheckInterval = NewEdit(check, "CheckInterval");
    CheckComments = NewCheckBox(check, "CheckComments", "Проверять комментарии");
    CheckKMail = NewCheckBox(check, "CheckKMail", "Проверять Zimlo");
    CheckFriends = NewCheckBox(check, "CheckFriends", "Проверять новые записи у друзей (friends)");
    FlashIcon = NewCheckBox(check, "FlashIcon", "Сигнализировать мигающей  иконкой");
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(new QLabel(Ru("Интервал (10 - 300 мин.):"), check));
    intervalRow->addWidget(CheckInterval);
    auto* checkLayout = new QVBoxLayout(check);
    checkLayout->addWidget(CheckMessages);
    checkLayout->addLayout(intervalRow);
    checkLayout->addWidget(CheckComments);
    checkLayout->addWidget(CheckKMail);
    checkLayout->addWidget(CheckFriends);
    checkLayout->addWidget(FlashIcon);
    auto* serviceLayout = new QVBoxLayout(service);
    serviceLayout->addWidget(SendImmediately);
    serviceLayout->addWidget(check);
    serviceLayout->addStretch(1);
    PageControl->addTab(service, Ru("Online-сервис"));

    // "Friends"
    auto* friends = new QWidget;
    friends->setObjectName("FriendsPage");
    FriendListMemo = NewMemo(friends, "FriendListMemo");
    ProgressPanel = new QFrame(friends);
    ProgressPanel->setObjectName("ProgressPanel");
    ProgressPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ProgressPanel->setFixedHeight(8);
    FriendsToServer = new QPushButton(Ru("Отправить на сервер"), friends);
    FriendsToServer->setObjectName("FriendsToServer");
    FriendsToServer->setAutoDefault(false);
    FriendsFromServer = new QPushButton(Ru("   Получить с сервера"), friends);
    FriendsFromServer->setObjectName("FriendsFromServer");
    FriendsFromServer->setAutoDefault(false);
    auto* friendButtons = new QHBoxLayout;
    friendButtons->addWidget(FriendsToServer);
    friendButtons->addWidget(FriendsFromServer);
    auto* friendsLayout = new QVBoxLayout(friends);
    friendsLayout->addWidget(new QLabel(Ru("Список Friends (по нику на строке):"), friends));
    friendsLayout->addWidget(FriendListMemo, 1);
    friendsLayout->addWidget(ProgressPanel);
    friendsLayout->addLayout(friendButtons);
    PageControl->addTab(friends, "Friends");

    // "Zimlo"
    auto* zimlo = new QWidget;
    zimlo->setObjectName("ZimloPage");
    auto* mail = NewGroup(zimlo, "Управление почтой");
    KMDeleteFromServer = NewCheckBox(mail, "KMDeleteFromServer", "Удалять полученные письма с серврера");
    KMAutoAddContact = NewCheckBox(mail, "KMAutoAddContact", "Добавлять отправителя в контакт-лист");
    KMReadInterval = NewEdit(mail, "KMReadInterval");
    auto* readRow = new QHBoxLayout;
    readRow->addWidget(new QLabel(Ru("Считать письмо прочитанным через"), mail));
    readRow->addWidget(KMReadInterval);
    readRow->addWidget(new QLabel(Ru("сек."), mail));
    auto* mailLayout = new QVBoxLayout(mail);
    mailLayout->addWidget(KMDeleteFromServer);
    mailLayout->addWidget(KMAutoAddContact);
    mailLayout->addLayout(readRow);
    auto* letter = NewGroup(zimlo, "Шаблон письма");
    KMHeader = NewMemo(letter, "KMHeader");
    KMFooter = NewMemo(letter, "KMFooter");
    auto* letterLayout = new QFormLayout(letter);
    letterLayout->addRow(Ru("Заголовок:"), KMHeader);
    letterLayout->addRow(Ru("Окончание:"), KMFooter);
    auto* zimloLayout = new QVBoxLayout(zimlo);
    zimloLayout->addWidget(mail);
    zimloLayout->addWidget(letter, 1);
    PageControl->addTab(zimlo, "Zimlo");

    PageControl->setCurrentIndex(0);

    Button1 = new QPushButton(Ru("Отмена"), this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(false);
    OK = new QPushButton("OK", this);
    OK->setObjectName("OK");
    OK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(OK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);

    connect(OK, &QPushButton::clicked, this, &TParamsWin::OKClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckMessages, &QCheckBox::toggled, this, &TParamsWin::CheckMessagesClick);
    connect(FriendsToServer, &QPushButton::clicked, this, &TParamsWin::FriendsToServerClick);
    connect(FriendsFromServer, &QPushButton::clicked, this, &TParamsWin::FriendsFromServerClick);
}

void TParamsWin::FillControls() {
    Login->setText(ToQt(Params.Login));
    Password->setText(ToQt(Params.Password));
    SendImmediately->setChecked(Params.SendImmediately);
    MinimizeToTray->setChecked(Params.MinimizeToTray);
    AutoRun->setChecked(Params.AutoRun);
    const int zone = Params.TimeDiff + 10;
    TimeDiff->setCurrentIndex(zone >= 0 && zone < TimeDiff->count() ? zone : -1);

    UseProxy->setChecked(General.UseProxy);
    ProxyHost->setText(ToQt(General.ProxyHost));
    ProxyPort->setText(QString::number(General.ProxyPort));
    ProxyAuth->setChecked(General.ProxyAuth);
    ProxyUser->setText(ToQt(General.ProxyUser));
    ProxyPassword->setText(ToQt(General.ProxyPassword));

    ShowTips->setChecked(Params.ShowTips);
    CheckMessages->setChecked(Params.CheckMessages);
    CheckComments->setChecked(Params.CheckComments);
    CheckKMail->setChecked(Params.CheckKMail);
    CheckFriends->setChecked(Params.CheckFriends);
    CheckMessagesClick();
    CheckInterval->setText(QString::number(Params.CheckInterval));
    FlashIcon->setChecked(Params.FlashIcon);

    FriendsProgress = new TMyProgress(ProgressPanel);
    FriendsProgress->setObjectName("FriendsProgress");
    auto* progressLayout = new QVBoxLayout(ProgressPanel);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(FriendsProgress);
    FriendsProgress->hide();
    FriendsIdle = true;

    FillFriendListMemo();

    NoLogin->setChecked(Params.NoLogin);
    KMDeleteFromServer->setChecked(Params.KMDeleteFromServer);
    KMReadInterval->setText(QString::number(Params.KMReadInterval));
    SetMemoText(KMHeader, Params.KMHeader);
    SetMemoText(KMFooter, Params.KMFooter);
    KMAutoAddContact->setChecked(Params.KMAutoAddContact);
}

void TParamsWin::FillFriendListMemo() {
    QStringList names;
    for (const TFriend& item : Params.Friends.Items)
        names << ToQt(item.Name);
    FriendListMemo->setPlainText(names.join('\n'));
    FriendListMemo->document()->setModified(false);
}

void TParamsWin::CheckMessagesClick() {
    const bool on = CheckMessages->isChecked();
    CheckComments->setEnabled(on);
    CheckKMail->setEnabled(on);
    CheckFriends->setEnabled(on);
    CheckInterval->setEnabled(on);
}

void TParamsWin::OKClick() {
    bool isNumber = false;
    const int interval = CheckInterval->text().trimmed().toInt(&isNumber, 10);
    if (!isNumber || interval < 10 || interval > 300) {
        CheckInterval->setFocus();
        QApplication::beep();
        return;
    }
    if (!TakeOver())
        return;
    ApplyAutoRun();
    if (!QtHost::Guarded(this, [this] {
            Params.Save();
            General.Save();
        }))
        return;
    done(QDialog::Accepted);
}

bool TParamsWin::TakeOver() {
    // In this order: a conversion error leaves what came before it taken over.
    return QtHost::Guarded(this, [this] {
        Params.Password = FromQt(Password->text());
        Params.SendImmediately = SendImmediately->isChecked();
        Params.MinimizeToTray = MinimizeToTray->isChecked();
        Params.TimeDiff = TimeDiffIndex() - 10;
        Params.ShowTips = ShowTips->isChecked();
        Params.CheckMessages = CheckMessages->isChecked();
        Params.CheckComments = CheckComments->isChecked();
        Params.CheckKMail = CheckKMail->isChecked();
        Params.CheckFriends = CheckFriends->isChecked();
        Params.CheckInterval = CheckInterval->text().trimmed().toInt();
        Params.FlashIcon = FlashIcon->isChecked();
        Params.NoLogin = NoLogin->isChecked();
        Params.KMDeleteFromServer = KMDeleteFromServer->isChecked();
        Params.KMReadInterval = ToInt(KMReadInterval);
        Params.KMHeader = MemoText(KMHeader);
        Params.KMFooter = MemoText(KMFooter);
        Params.KMAutoAddContact = KMAutoAddContact->isChecked();
        General.UseProxy = UseProxy->isChecked();
        General.ProxyHost = FromQt(ProxyHost->text());
        General.ProxyPort = ToInt(ProxyPort);
        General.ProxyAuth = ProxyAuth->isChecked();
        General.ProxyUser = FromQt(ProxyUser->text());
        General.ProxyPassword = FromQt(ProxyPassword->text());
    });
}

void TParamsWin::ApplyAutoRun() {
    const bool wanted = AutoRun->isChecked();
    if (wanted == Params.AutoRun)
        return;
    // The setting follows the box even when the entry cannot be changed.
    Params.AutoRun = wanted;
    std::string failure;
    try {
        if (wanted)
            WriteAutoRun(ExecutablePath);
        else
            DeleteAutoRun();
        return;
    } catch (const Exception& e) {
        failure = e.what();
    } catch (const std::exception& e) {
        failure = FromQt(QString::fromLocal8Bit(e.what()));
    }
    const std::string text = wanted ? AutoRunAddFailureText(failure) : AutoRunDeleteFailureText(failure);
    Dialogs::MessageBox(this, ToQt(text), PlainCaption(), QMessageBox::NoIcon);
}

void TParamsWin::FriendsToServerClick() {
    if (!FriendsIdle)
        return;
    if (FriendListMemo->toPlainText().trimmed().isEmpty() &&
        Dialogs::MessageBox(this, Ru("Вы действительно хотите удалить \nвсех друзей из списка?"), Ru("Предупреждение"),
                            QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    StartFriendsThread(false, MemoText(FriendListMemo));
}

void TParamsWin::FriendsFromServerClick() {
    if (!FriendsIdle)
        return;
    StartFriendsThread(true, std::string());
}

void TParamsWin::StartFriendsThread(bool fetchOnly, const std::string& listText) {
    FriendsIdle = false;
    FriendsThread = std::make_unique<TFriendsThread>(TheHost, Params, FromQt(Login->text()), FromQt(Password->text()),
                                                     fetchOnly, listText, TConnectionSettings::Current(&General));
    FriendsThread->ActivityBar = FriendsProgress;
    QPointer<TParamsWin> self(this);
    FriendsThread->OnTerminate = [self] {
        if (self)
            self->FriendsThreadDone();
    };
    FriendsThread->Resume();
}

void TParamsWin::FriendsThreadDone() {
    if (FriendsThread) {
        FriendsThread->WaitFor();
        FriendsThread.reset();
    }
    FriendsIdle = true;
    FillFriendListMemo();
}

bool TParamsWin::FormCloseQuery() {
    bool canClose = FriendsIdle;
    if (FriendListMemo->document()->isModified() &&
        Dialogs::MessageBox(
            this, Ru("Изменения в списке друзей не переданы \nна сервер и не будут сохранены. \nЗакрыть окно?"),
            Ru("Предупреждение"), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
            QMessageBox::No) == QMessageBox::No)
        canClose = false;
    return canClose;
}

void TParamsWin::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TParamsWin::done(int result) {
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}
