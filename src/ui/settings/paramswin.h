#pragma once

#include "ui/common/takeover.h"

#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>

class Host;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TWorkerRun;
class TGeneralParams;
class TMyParams;
class TMyProgress;

// The settings dialog: edits the logged-in user's settings and the program-wide
// proxy settings, writes or removes the autostart entry, and exchanges the friend
// list with the service. Show it with exec(); OK saves user.cfg, then zenk.cfg.
class TParamsWin : public QDialog, public ITakeOver {
    Q_OBJECT
public:
    // host runs the friend list exchange's calls on this thread; params and
    // general must outlive the dialog.
    TParamsWin(Host& host, TMyParams& params, TGeneralParams& general, QWidget* owner = nullptr);
    // Waits for a running exchange (normally none: the dialog cannot close while one runs).
    ~TParamsWin() override;

    // The 21 items of TimeDiff, index = shift + 10.
    static QStringList TimeDiffItems();
    // The item the combo box shows; -1 when its text is none of the items.
    int TimeDiffIndex() const;

    // Where the autostart entry points; the running executable unless set.
    std::string ExecutablePath;

    bool FriendsIdle = true; // no exchange runs; the dialog may close

public slots:
    void CheckMessagesClick();
    void OKClick();
    void FriendsToServerClick();
    void FriendsFromServerClick();
    // Termination handler of the exchange: idle again, the memo shows Friends.
    void FriendsThreadDone();
    // False while an exchange runs, or when the user keeps a modified memo.
    bool FormCloseQuery();
    // Every way of closing (OK, "Отмена", Escape, the close box) asks FormCloseQuery.
    void done(int result) override;
    // The program ends without asking: closes as by "Отмена", taking nothing
    // over and asking nothing about an unsent friend list. An exchange of the
    // friend list must have been aborted; the destructor waits for its end.
    void CloseUnasked();
    void TakeOverSafely() override { CloseUnasked(); }
    void GiveUpSafely() override { CloseUnasked(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The form; the designer names are the objectNames.
    QTabWidget* Pages; // PageControl
    // "Соединение"
    QLineEdit* LoginEdit;         // Login
    QLineEdit* PasswordEdit;      // Password
    QCheckBox* NoLoginCheck;      // NoLogin
    QCheckBox* UseProxyCheck;     // UseProxy
    QLineEdit* ProxyHostEdit;     // ProxyHost
    QLineEdit* ProxyPortEdit;     // ProxyPort
    QCheckBox* ProxyAuthCheck;    // ProxyAuth
    QLineEdit* ProxyUserEdit;     // ProxyUser
    QLineEdit* ProxyPasswordEdit; // ProxyPassword
    // "Параметры"
    QCheckBox* MinimizeToTrayCheck; // MinimizeToTray
    QCheckBox* AutoRunCheck;        // AutoRun
    QCheckBox* ShowTipsCheck;       // ShowTips
    QCheckBox* SpellCheckCheck;     // SpellCheck
    QComboBox* TimeDiffBox;         // TimeDiff
    // "Online-сервис"
    QCheckBox* SendImmediatelyCheck; // SendImmediately
    QCheckBox* CheckMessagesCheck;   // CheckMessages
    QLineEdit* CheckIntervalEdit;    // CheckInterval
    QCheckBox* CheckCommentsCheck;   // CheckComments
    QCheckBox* CheckKMailCheck;      // CheckKMail
    QCheckBox* CheckFriendsCheck;    // CheckFriends
    QCheckBox* FlashIconCheck;       // FlashIcon
    // "Friends"
    QPlainTextEdit* FriendListEdit;       // FriendListMemo
    QPushButton* FriendsToServerButton;   // FriendsToServer
    QPushButton* FriendsFromServerButton; // FriendsFromServer
    QFrame* ProgressPanel;
    TMyProgress* FriendsProgressBar; // FriendsProgress
    // "Zimlo"
    QCheckBox* KMDeleteFromServerCheck; // KMDeleteFromServer
    QCheckBox* KMAutoAddContactCheck;   // KMAutoAddContact
    QLineEdit* KMReadIntervalEdit;      // KMReadInterval
    QPlainTextEdit* KMHeaderEdit;       // KMHeader
    QPlainTextEdit* KMFooterEdit;       // KMFooter
    QPushButton* OkButton;              // OK
    QPushButton* CancelButton;          // Button1: "Отмена"

    void BuildForm();
    void FillControls();
    void FillFriendListMemo();
    // Takes the controls over into the records; false after a conversion error.
    bool TakeOver();
    void ApplyAutoRun();
    void StartFriendsThread(bool fetchOnly, const std::string& listText);

    Host& TheHost;
    TMyParams& Params;
    TGeneralParams& General;
    std::unique_ptr<TWorkerRun> FriendsRun;
};
