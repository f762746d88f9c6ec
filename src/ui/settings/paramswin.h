#pragma once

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
class TFriendsThread;
class TGeneralParams;
class TMyParams;
class TMyProgress;

// The settings dialog: edits the logged-in user's settings and the program-wide
// proxy settings, writes or removes the autostart entry, and exchanges the friend
// list with the service. Show it with exec(); OK saves user.cfg, then zenk.cfg.
class TParamsWin : public QDialog {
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

    QTabWidget* PageControl;
    // "Соединение"
    QLineEdit* Login;
    QLineEdit* Password;
    QCheckBox* NoLogin;
    QCheckBox* UseProxy;
    QLineEdit* ProxyHost;
    QLineEdit* ProxyPort;
    QCheckBox* ProxyAuth;
    QLineEdit* ProxyUser;
    QLineEdit* ProxyPassword;
    // "Параметры"
    QCheckBox* MinimizeToTray;
    QCheckBox* AutoRun;
    QCheckBox* ShowTips;
    QComboBox* TimeDiff;
    // "Online-сервис"
    QCheckBox* SendImmediately;
    QCheckBox* CheckMessages;
    QLineEdit* CheckInterval;
    QCheckBox* CheckComments;
    QCheckBox* CheckKMail;
    QCheckBox* CheckFriends;
    QCheckBox* FlashIcon;
    // "Friends"
    QPlainTextEdit* FriendListMemo;
    QPushButton* FriendsToServer;
    QPushButton* FriendsFromServer;
    QFrame* ProgressPanel;
    TMyProgress* FriendsProgress;
    // "Zimlo"
    QCheckBox* KMDeleteFromServer;
    QCheckBox* KMAutoAddContact;
    QLineEdit* KMReadInterval;
    QPlainTextEdit* KMHeader;
    QPlainTextEdit* KMFooter;

    QPushButton* OK;
    QPushButton* Button1; // "Отмена"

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

protected:
    void showEvent(QShowEvent* event) override;

private:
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
    std::unique_ptr<TFriendsThread> FriendsThread;
};
