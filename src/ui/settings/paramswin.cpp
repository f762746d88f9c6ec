/*
 * Builds the settings dialog in code, loads it from the user record TMyParams and the program-wide
 * TGeneralParams, writes them back on OK, and runs the friend-list exchange in a worker. The
 * constructor calls BuildForm to make the five pages, then FillControls to copy the records into
 * the widgets. OKClick checks the interval and the port, TakeOver copies the widgets back,
 * ApplyAutoRun changes the autostart entry, and the user file, the proxy fields and the spelling
 * switch are then saved before done closes the dialog. The friend buttons start a TFriendsThread
 * through FriendsRun with FriendsIdle false, and its end handler refills the memo. done refuses to
 * close while an exchange runs or when the user keeps an edited friend list.
 */
#include "ui/settings/paramswin.h"

#include "core/error.h"
#include "core/friends/friendsthread.h"
#include "core/net/connection.h"
#include "core/settings/autorun.h"
#include "core/settings/params.h"
#include "core/settings/settingfields.h"
#include "core/settings/spelling.h"
#include "ui/common/dialogframe.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/spellcheck.h"
#include "ui/common/workerrun.h"
#include "ui/widgets/icons.h"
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

// The caption of the autostart failure box: the display name, or the application name when no
// display name is set.
QString PlainCaption() {
    QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

// Memos hold CR LF line breaks in the records and on the wire, LF in the widget.
void SetMemoText(QPlainTextEdit* memo, const std::string& text) {
    // For example, "a\r\nb" from the record shows as two lines "a" and "b"; MemoText turns them
    // back into "a\r\nb".
    memo->setPlainText(ToQt(text).replace("\r\n", "\n"));
}

std::string MemoText(const QPlainTextEdit* memo) {
    return FromQt(memo->toPlainText().replace("\n", "\r\n"));
}

// A decimal number, or the standard conversion error.
std::int32_t ToInt(const QLineEdit* edit) {
    // Spaces around the number are ignored, so " 12 " gives 12. Empty text or "12a" throws, and
    // the message quotes the text as typed. The exception reaches QtHost::Guarded in TakeOver,
    // which then returns false.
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

// ExecutablePath is the running executable's path in the file system's encoding; ApplyAutoRun
// writes it into the autostart entry.
TParamsWin::TParamsWin(Host& host, TMyParams& params, TGeneralParams& general, QWidget* owner)
    : QDialog(owner)
    , ExecutablePath(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString())
    , TheHost(host)
    , Params(params)
    , General(general)
    , FriendsRun(std::make_unique<TWorkerRun>()) {
    BuildForm();
    FillControls();
}

TParamsWin::~TParamsWin() {
    // Its synchronized calls need this thread's event loop until it ends, and its
    // termination handler uses the dialog.
    FriendsRun->Wait();
}

QStringList TParamsWin::TimeDiffItems() {
    // Item i stands for a shift of i - 10 hours: index 10 is "(0.0) Москва" and index 13 is
    // "(+3.0) Омск". FillControls adds 10 to TimeDiff and TakeOver subtracts it again.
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
    const QString text = TimeDiffBox->currentText();
    const int current = TimeDiffBox->currentIndex();
    // The box is editable. If the current item's text still matches exactly, that index is kept;
    // otherwise the typed text is looked up. Text that matches no item gives -1, which TakeOver
    // stores as TimeDiff -11.
    if (current >= 0 && TimeDiffBox->itemText(current) == text)
        return current;
    return TimeDiffBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TParamsWin::BuildForm() {
    setObjectName("ParamsWin");
    setWindowTitle(Ru("Настройки"));

    Pages = new QTabWidget(this);
    Pages->setObjectName("PageControl");
    // All five tabs in sight: the dialog grows to them instead of hiding some
    // behind scroll arrows.
    Pages->setUsesScrollButtons(false);
    Pages->setElideMode(Qt::ElideNone);

    // "Соединение"
    auto* connection = new QWidget;
    connection->setObjectName("ConnectionPage");
    auto* authorization = NewGroup(connection, "Авторизация");
    LoginEdit = NewEdit(authorization, "Login");
    // The login is only shown here: TakeOver never writes it back, while StartFriendsThread reads
    // it to log in.
    LoginEdit->setEnabled(false);
    PasswordEdit = NewEdit(authorization, "Password", true);
    NoLoginCheck = NewCheckBox(authorization, "NoLogin", "Не запрашивать пароль при запуске");
    auto* authorizationLayout = new QFormLayout(authorization);
    authorizationLayout->addRow(Ru("Логин:"), LoginEdit);
    authorizationLayout->addRow(Ru("Пароль:"), PasswordEdit);
    authorizationLayout->addRow(NoLoginCheck);
    auto* proxy = NewGroup(connection, "Прокси");
    UseProxyCheck = NewCheckBox(proxy, "UseProxy", "Использовать прокси-сервер");
    ProxyHostEdit = NewEdit(proxy, "ProxyHost");
    ProxyPortEdit = NewEdit(proxy, "ProxyPort");
    ProxyAuthCheck = NewCheckBox(proxy, "ProxyAuth", "Прокси с авторизацией");
    ProxyUserEdit = NewEdit(proxy, "ProxyUser");
    ProxyPasswordEdit = NewEdit(proxy, "ProxyPassword", true);
    auto* proxyLayout = new QFormLayout(proxy);
    proxyLayout->addRow(UseProxyCheck);
    proxyLayout->addRow(Ru("Адрес:"), ProxyHostEdit);
    proxyLayout->addRow(Ru("Порт:"), ProxyPortEdit);
    proxyLayout->addRow(ProxyAuthCheck);
    proxyLayout->addRow(Ru("Логин:"), ProxyUserEdit);
    proxyLayout->addRow(Ru("Пароль:"), ProxyPasswordEdit);
    auto* connectionLayout = new QVBoxLayout(connection);
    connectionLayout->addWidget(authorization);
    connectionLayout->addWidget(proxy);
    connectionLayout->addStretch(1);
    Pages->addTab(connection, Ru("Соединение"));

    // "Параметры"
    auto* options = new QWidget;
    options->setObjectName("OptionsPage");
    auto* look = NewGroup(options, "Интерфейс");
    MinimizeToTrayCheck = NewCheckBox(look, "MinimizeToTray", "Сворачивать в трей");
    AutoRunCheck = NewCheckBox(look, "AutoRun", "Добавить в автозагрузку");
    ShowTipsCheck = NewCheckBox(look, "ShowTips", "Показывать предупреждения");
    SpellCheckCheck = NewCheckBox(look, "SpellCheck", "Проверять орфографию");
    auto* interfaceLayout = new QVBoxLayout(look);
    interfaceLayout->addWidget(MinimizeToTrayCheck);
    interfaceLayout->addWidget(AutoRunCheck);
    interfaceLayout->addWidget(ShowTipsCheck);
    interfaceLayout->addWidget(SpellCheckCheck);
    auto* time = NewGroup(options, "Настройка времени");
    TimeDiffBox = new QComboBox(time);
    TimeDiffBox->setObjectName("TimeDiff");
    TimeDiffBox->setEditable(true);
    // NoInsert keeps typed text out of the list, so the list stays at 21 items and an item's index
    // stays shift + 10.
    TimeDiffBox->setInsertPolicy(QComboBox::NoInsert);
    TimeDiffBox->addItems(TimeDiffItems());
    auto* timeLayout = new QFormLayout(time);
    timeLayout->addRow(Ru("Часовой пояс:"), TimeDiffBox);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(look);
    optionsLayout->addWidget(time);
    optionsLayout->addStretch(1);
    Pages->addTab(options, Ru("Параметры"));

    // "Online-сервис"
    auto* service = new QWidget;
    service->setObjectName("ServicePage");
    SendImmediatelyCheck = NewCheckBox(service, "SendImmediately", "Публиковать записи немедленно");
    auto* check = new QGroupBox(service);
    CheckMessagesCheck = NewCheckBox(check, "CheckMessages", "Проверять новые сообщения");
    CheckIntervalEdit = NewEdit(check, "CheckInterval");
    CheckCommentsCheck = NewCheckBox(check, "CheckComments", "Проверять комментарии");
    CheckKMailCheck = NewCheckBox(check, "CheckKMail", "Проверять Zimlo");
    CheckFriendsCheck = NewCheckBox(check, "CheckFriends", "Проверять новые записи у друзей (friends)");
    FlashIconCheck = NewCheckBox(check, "FlashIcon", "Сигнализировать мигающей  иконкой");
    auto* intervalRow = new QHBoxLayout;
    // The label's bounds come from the same setting field that OKClick checks, so the shown range
    // and the check agree.
    const TSettingField& interval = SettingField("CheckInterval");
    intervalRow->addWidget(new QLabel(Ru("Интервал (%1 - %2 мин.):").arg(interval.Min).arg(interval.Max), check));
    intervalRow->addWidget(CheckIntervalEdit);
    auto* checkLayout = new QVBoxLayout(check);
    checkLayout->addWidget(CheckMessagesCheck);
    checkLayout->addLayout(intervalRow);
    checkLayout->addWidget(CheckCommentsCheck);
    checkLayout->addWidget(CheckKMailCheck);
    checkLayout->addWidget(CheckFriendsCheck);
    checkLayout->addWidget(FlashIconCheck);
    auto* serviceLayout = new QVBoxLayout(service);
    serviceLayout->addWidget(SendImmediatelyCheck);
    serviceLayout->addWidget(check);
    serviceLayout->addStretch(1);
    Pages->addTab(service, Ru("Online-сервис"));

    // "Friends"
    auto* friends = new QWidget;
    friends->setObjectName("FriendsPage");
    FriendListEdit = NewMemo(friends, "FriendListMemo");
    // The panel stays empty here; FillControls puts the progress bar into it.
    ProgressPanel = new QFrame(friends);
    ProgressPanel->setObjectName("ProgressPanel");
    ProgressPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ProgressPanel->setFixedHeight(8);
    // The bar's white cells on the ground of the main window's logo panel: a
    // light theme's window colour would swallow them.
    QPalette ground = ProgressPanel->palette();
    ground.setColor(QPalette::Window, LogoPanelColor());
    ProgressPanel->setPalette(ground);
    ProgressPanel->setAutoFillBackground(true);
    FriendsToServerButton = new QPushButton(Ru("Отправить на сервер"), friends);
    FriendsToServerButton->setObjectName("FriendsToServer");
    // Neither friend button is auto-default, so Enter keeps going to OK, the dialog's default
    // button, instead of starting an exchange.
    FriendsToServerButton->setAutoDefault(false);
    FriendsFromServerButton = new QPushButton(Ru("   Получить с сервера"), friends);
    FriendsFromServerButton->setObjectName("FriendsFromServer");
    FriendsFromServerButton->setAutoDefault(false);
    auto* friendButtons = new QHBoxLayout;
    friendButtons->addWidget(FriendsToServerButton);
    friendButtons->addWidget(FriendsFromServerButton);
    auto* friendsLayout = new QVBoxLayout(friends);
    friendsLayout->addWidget(new QLabel(Ru("Список Friends (по нику на строке):"), friends));
    friendsLayout->addWidget(FriendListEdit, 1);
    friendsLayout->addWidget(ProgressPanel);
    friendsLayout->addLayout(friendButtons);
    Pages->addTab(friends, "Friends");

    // "Zimlo"
    auto* zimlo = new QWidget;
    zimlo->setObjectName("ZimloPage");
    auto* mail = NewGroup(zimlo, "Управление почтой");
    KMDeleteFromServerCheck = NewCheckBox(mail, "KMDeleteFromServer", "Удалять полученные письма с серврера");
    KMAutoAddContactCheck = NewCheckBox(mail, "KMAutoAddContact", "Добавлять отправителя в контакт-лист");
    KMReadIntervalEdit = NewEdit(mail, "KMReadInterval");
    auto* readRow = new QHBoxLayout;
    readRow->addWidget(new QLabel(Ru("Считать письмо прочитанным через"), mail));
    readRow->addWidget(KMReadIntervalEdit);
    readRow->addWidget(new QLabel(Ru("сек."), mail));
    auto* mailLayout = new QVBoxLayout(mail);
    mailLayout->addWidget(KMDeleteFromServerCheck);
    mailLayout->addWidget(KMAutoAddContactCheck);
    mailLayout->addLayout(readRow);
    auto* letter = NewGroup(zimlo, "Шаблон письма");
    KMHeaderEdit = NewMemo(letter, "KMHeader");
    KMFooterEdit = NewMemo(letter, "KMFooter");
    auto* letterLayout = new QFormLayout(letter);
    letterLayout->addRow(Ru("Заголовок:"), KMHeaderEdit);
    letterLayout->addRow(Ru("Окончание:"), KMFooterEdit);
    auto* zimloLayout = new QVBoxLayout(zimlo);
    zimloLayout->addWidget(mail);
    zimloLayout->addWidget(letter, 1);
    Pages->addTab(zimlo, "Zimlo");

    // The dialog always opens on "Соединение", although "Zimlo" was the last tab added.
    Pages->setCurrentIndex(0);

    CancelButton = new QPushButton(Ru("Отмена"), this);
    CancelButton->setObjectName("Button1");
    CancelButton->setAutoDefault(false);
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("OK");
    OkButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages, 1);
    layout->addLayout(buttons);

    connect(OkButton, &QPushButton::clicked, this, &TParamsWin::OKClick);
    // reject goes through done, so Cancel, like OK, is subject to FormCloseQuery.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckMessagesCheck, &QCheckBox::toggled, this, &TParamsWin::CheckMessagesClick);
    connect(FriendsToServerButton, &QPushButton::clicked, this, &TParamsWin::FriendsToServerClick);
    connect(FriendsFromServerButton, &QPushButton::clicked, this, &TParamsWin::FriendsFromServerClick);
    FixDialogSize(this, QSize(330, 351));
}

void TParamsWin::FillControls() {
    LoginEdit->setText(ToQt(Params.Login));
    PasswordEdit->setText(ToQt(Params.Password));
    SendImmediatelyCheck->setChecked(Params.SendImmediately);
    MinimizeToTrayCheck->setChecked(Params.MinimizeToTray);
    AutoRunCheck->setChecked(Params.AutoRun);
    // For example, TimeDiff -1 gives index 9, "(-1.0) Калининград". A stored shift outside -10..10
    // leaves no item chosen.
    const int zone = Params.TimeDiff + 10;
    TimeDiffBox->setCurrentIndex(zone >= 0 && zone < TimeDiffBox->count() ? zone : -1);

    UseProxyCheck->setChecked(General.UseProxy);
    ProxyHostEdit->setText(ToQt(General.ProxyHost));
    ProxyPortEdit->setText(QString::number(General.ProxyPort));
    ProxyAuthCheck->setChecked(General.ProxyAuth);
    ProxyUserEdit->setText(ToQt(General.ProxyUser));
    ProxyPasswordEdit->setText(ToQt(General.ProxyPassword));

    ShowTipsCheck->setChecked(Params.ShowTips);
    // Spell checking is read from the program-wide setting, not from the user's record.
    SpellCheckCheck->setChecked(SpellCheckOn());
    CheckMessagesCheck->setChecked(Params.CheckMessages);
    CheckCommentsCheck->setChecked(Params.CheckComments);
    CheckKMailCheck->setChecked(Params.CheckKMail);
    CheckFriendsCheck->setChecked(Params.CheckFriends);
    // setChecked emits toggled only when the state changes, so the enabled state is set here
    // directly for a box that stays unchecked.
    CheckMessagesClick();
    CheckIntervalEdit->setText(QString::number(Params.CheckInterval));
    FlashIconCheck->setChecked(Params.FlashIcon);

    // The bar starts hidden. StartFriendsThread hands it to each exchange as ActivityBar.
    FriendsProgressBar = new TMyProgress(ProgressPanel);
    FriendsProgressBar->setObjectName("FriendsProgress");
    auto* progressLayout = new QVBoxLayout(ProgressPanel);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(FriendsProgressBar);
    FriendsProgressBar->hide();
    // No exchange has run yet, so the dialog may close.
    FriendsIdle = true;

    FillFriendListMemo();

    NoLoginCheck->setChecked(Params.NoLogin);
    KMDeleteFromServerCheck->setChecked(Params.KMDeleteFromServer);
    KMReadIntervalEdit->setText(QString::number(Params.KMReadInterval));
    SetMemoText(KMHeaderEdit, Params.KMHeader);
    SetMemoText(KMFooterEdit, Params.KMFooter);
    KMAutoAddContactCheck->setChecked(Params.KMAutoAddContact);
}

// Lists one name per line, in the order of Params.Friends.
void TParamsWin::FillFriendListMemo() {
    QStringList names;
    for (const TFriend& item : Params.Friends.Items)
        names << ToQt(item.Name);
    FriendListEdit->setPlainText(names.join('\n'));
    // Clears the modified flag, so FormCloseQuery asks only about edits made by the user, not
    // about text this method wrote.
    FriendListEdit->document()->setModified(false);
}

void TParamsWin::CheckMessagesClick() {
    // With message checks off, the other checks and the interval cannot be edited, but TakeOver
    // still stores their states.
    const bool on = CheckMessagesCheck->isChecked();
    CheckCommentsCheck->setEnabled(on);
    CheckKMailCheck->setEnabled(on);
    CheckFriendsCheck->setEnabled(on);
    CheckIntervalEdit->setEnabled(on);
}

void TParamsWin::OKClick() {
    bool isNumber = false;
    // Checked before anything is taken over. Empty or non-numeric text, or a value the
    // CheckInterval field refuses, focuses the box and beeps. The records are not touched and the
    // dialog stays open.
    const int interval = CheckIntervalEdit->text().trimmed().toInt(&isNumber, 10);
    if (!isNumber || !SettingField("CheckInterval").Accepts(interval)) {
        CheckIntervalEdit->setFocus();
        QApplication::beep();
        return;
    }
    // A number that is no port is refused the same way; other text gets the
    // conversion error of TakeOver.
    const int port = ProxyPortEdit->text().trimmed().toInt(&isNumber, 10);
    // Only a number the ProxyPort field refuses stops here; text that is no number passes on to
    // ToInt in TakeOver.
    if (isNumber && !SettingField("ProxyPort").Accepts(port)) {
        ProxyPortEdit->setFocus();
        QApplication::beep();
        return;
    }
    // After a conversion error the dialog stays open and nothing is saved or changed on disk.
    if (!TakeOver())
        return;
    // ApplyAutoRun updates Params.AutoRun, so it runs before Params.Save writes the record.
    ApplyAutoRun();
    // If anything in the block throws, Guarded returns false and the dialog stays open. By then
    // user.cfg may already be written.
    if (!QtHost::Guarded(this, [this] {
            Params.Save();
            // Only the proxy is this dialog's: users and placement stay as other
            // processes left them in zenk.cfg.
            const TGeneralParams typed = General;
            General.Update([&typed](TGeneralParams& general) {
                general.UseProxy = typed.UseProxy;
                general.ProxyHost = typed.ProxyHost;
                general.ProxyPort = typed.ProxyPort;
                general.ProxyAuth = typed.ProxyAuth;
                general.ProxyUser = typed.ProxyUser;
                general.ProxyPassword = typed.ProxyPassword;
            });
            // Program-wide, in quorvel.conf: user.cfg and zenk.cfg keep their bytes.
            const bool spelling = SpellCheckCheck->isChecked();
            // The stored setting is written only when it changed, but the shared checker is
            // switched every time.
            if (spelling != SpellCheckOn())
                SetSpellCheckOn(spelling);
            TSpellChecker::SwitchShared(spelling);
        }))
        return;
    // done still asks FormCloseQuery, so a running exchange or an edited friend list can keep the
    // dialog open even after the save.
    done(QDialog::Accepted);
}

bool TParamsWin::TakeOver() {
    // In this order: a conversion error leaves what came before it taken over.
    return QtHost::Guarded(this, [this] {
        Params.Password = FromQt(PasswordEdit->text());
        Params.SendImmediately = SendImmediatelyCheck->isChecked();
        Params.MinimizeToTray = MinimizeToTrayCheck->isChecked();
        Params.TimeDiff = TimeDiffIndex() - 10;
        Params.ShowTips = ShowTipsCheck->isChecked();
        Params.CheckMessages = CheckMessagesCheck->isChecked();
        Params.CheckComments = CheckCommentsCheck->isChecked();
        Params.CheckKMail = CheckKMailCheck->isChecked();
        Params.CheckFriends = CheckFriendsCheck->isChecked();
        // No check is needed: OKClick has already refused text that is not a number in range.
        Params.CheckInterval = CheckIntervalEdit->text().trimmed().toInt();
        Params.FlashIcon = FlashIconCheck->isChecked();
        Params.NoLogin = NoLoginCheck->isChecked();
        Params.KMDeleteFromServer = KMDeleteFromServerCheck->isChecked();
        // Unlike the interval, this value and the port are checked only here. Text like "x"
        // throws, after every field above it has been set.
        Params.KMReadInterval = ToInt(KMReadIntervalEdit);
        Params.KMHeader = MemoText(KMHeaderEdit);
        Params.KMFooter = MemoText(KMFooterEdit);
        Params.KMAutoAddContact = KMAutoAddContactCheck->isChecked();
        General.UseProxy = UseProxyCheck->isChecked();
        General.ProxyHost = FromQt(ProxyHostEdit->text());
        General.ProxyPort = ToInt(ProxyPortEdit);
        General.ProxyAuth = ProxyAuthCheck->isChecked();
        General.ProxyUser = FromQt(ProxyUserEdit->text());
        General.ProxyPassword = FromQt(ProxyPasswordEdit->text());
    });
}

void TParamsWin::ApplyAutoRun() {
    const bool wanted = AutoRunCheck->isChecked();
    // An unchanged box never touches the autostart entry.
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
        // Standard exception messages are read in the local 8-bit encoding.
        failure = FromQt(QString::fromLocal8Bit(e.what()));
    }
    // Reached only on failure, since success returns above. The text depends on whether the entry
    // was being added or removed.
    const std::string text = wanted ? AutoRunAddFailureText(failure) : AutoRunDeleteFailureText(failure);
    Dialogs::MessageBox(this, ToQt(text), PlainCaption(), QMessageBox::NoIcon);
}

void TParamsWin::FriendsToServerClick() {
    if (!FriendsIdle)
        return;
    // A memo holding only whitespace would send an empty list, so the user is asked first. Any
    // answer but OK cancels the send.
    if (FriendListEdit->toPlainText().trimmed().isEmpty() &&
        Dialogs::MessageBox(this, Ru("Вы действительно хотите удалить \nвсех друзей из списка?"), Ru("Предупреждение"),
                            QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The list goes out with CR LF breaks, one nick per line as typed.
    StartFriendsThread(false, MemoText(FriendListEdit));
}

void TParamsWin::FriendsFromServerClick() {
    if (!FriendsIdle)
        return;
    StartFriendsThread(true, std::string());
}

void TParamsWin::StartFriendsThread(bool fetchOnly, const std::string& listText) {
    // Set before the thread starts, so a second click or an attempt to close is refused at once.
    FriendsIdle = false;
    // The login and password come from the boxes as they are now, so a password typed but not yet
    // confirmed with OK is the one used. The connection settings come from General as it currently
    // stands.
    auto thread =
        std::make_unique<TFriendsThread>(TheHost, Params, FromQt(LoginEdit->text()), FromQt(PasswordEdit->text()),
                                         fetchOnly, listText, TConnectionSettings::Current(&General));
    thread->ActivityBar = FriendsProgressBar;
    // FriendsRun owns the thread. The lambda runs when the thread ends, and it captures this,
    // which is why the destructor waits.
    FriendsRun->Start<TFriendsThread>(std::move(thread), [this](TFriendsThread&) { FriendsThreadDone(); });
}

void TParamsWin::FriendsThreadDone() {
    FriendsIdle = true;
    // The memo is reloaded from Params.Friends, which replaces what was typed and clears the
    // modified flag.
    FillFriendListMemo();
}

bool TParamsWin::FormCloseQuery() {
    // The question about the memo is still asked while an exchange runs; the close is refused
    // either way then.
    bool canClose = FriendsIdle;
    if (FriendListEdit->document()->isModified() &&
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

void TParamsWin::CloseUnasked() {
    // Calls the base done directly, which skips FormCloseQuery and so asks nothing.
    QDialog::done(QDialog::Rejected);
}

void TParamsWin::done(int result) {
    // Covers every route to closing, including Escape and the close box, which end in reject and
    // so in done.
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}
