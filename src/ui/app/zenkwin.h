#pragma once

#include "core/news/notify.h"
#include "ui/app/mainwindow.h"
#include "ui/common/qthost.h"

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class TCheckCycle;
class TGeneralParams;
struct TConnectionSettings;
class TLogWin;
class TMyProgress;
class TUserSession;
class TWindowClosing;
class TWindowSession;
class TWindowTray;
class TWorkerCount;
struct TMainForm;

// The main window: the hub every command starts from. It owns the form, the
// program-wide settings and the message host, counts the worker threads it
// started, routes the window messages to the tabs, and runs the commands of its
// menus. Its parts each have one job: Users() who is logged in, Checks() the
// news check cycle, Tray() the notification area, Closing() how it closes. They
// see the window through IMainWindow and one another only through the signals
// the hub wires (WireParts).
//
// Widgets and actions are private; tests find them by objectName.
class TZenkWin : public QMainWindow, public IMainWindow {
    Q_OBJECT
public:
    // Reads zenk.cfg and logs the last user in; a read error of zenk.cfg or of
    // that user's files goes on to the caller (start-up ends with it).
    explicit TZenkWin(QWidget* parent = nullptr);
    ~TZenkWin() override;

    // State, all on the main thread.
    bool LoggedIn() const override;
    std::int32_t RunningThreads() const override;
    bool CheckRunning() const;

    QMainWindow& Widget() override { return *this; }
    QtHost& Host() override { return *TheHost; }
    // The thin bar under the logo that workers drive while they talk to the service.
    TMyProgress* ActivityBar() const override;
    // Where the jobs started now connect: the service and the proxy settings.
    TConnectionSettings Connection() const override;
    // The logged-in user's objects; empty while nobody is logged in.
    TUserSession& Session() override;

    // The window's parts.
    TWindowSession& Users() { return *FUsers; }
    TCheckCycle& Checks() { return *FChecks; }
    TWindowTray& Tray() { return *FTray; }
    TWindowClosing& Closing() { return *FClosing; }

    // The workers the window has started and not yet seen end (the idle rule).
    TWorkerCount& Workers() override { return *FWorkers; }
    // Applies the user and idle rules to the actions.
    void UpdateActions() override;
    // Actions, users menu and every tab for who is logged in now (or nobody).
    void ShowSession() override;
    void CheckNow(std::uint8_t kinds) override;

    // The rebuilds of the four tabs, with their captions and images.
    void RefreshPosts();
    void FillCommentList();
    void FillFriendList();
    void RefreshMail();

    // ServiceBaseAddress() + path (https for an https service).
    static QString ServiceAddress(const QString& path = QString());

    // Message boxes over the window (texts in windows-1251, or an error text).
    void ShowMessage(const std::string& text, const std::string& caption, int icon) override;
    void ShowError(const QString& text) override;
    // A line of the log window; its "log >" button shows from then on.
    void LogLine(const QString& text) override;
    void OpenLink(const QString& address) override;

signals:
    // The window has closed for good (closing allowed, zenk.cfg written).
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The window messages, dispatched from the host's posts.
    void Dispatch(unsigned message, std::intptr_t wParam);

    // The commands of the menus, buttons and tabs.
    void SettingClick();
    void ACheckMessagesExecute();
    void OpenJournalClick();
    void HelpClick();
    void N5Click();
    void Label4Click();
    void ButtonLogClick();

    void ConnectCommands();
    // The parts' signals to the parts and tabs that answer them.
    void WireParts();
    // The tab of a kind of news (nk*), asked for by a click in the tray.
    void ShowNewsTab(TNewsKind kind);
    void ApplyPlacement();

    std::unique_ptr<TGeneralParams> General;
    std::unique_ptr<QtHost> TheHost;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TWindowSession> FUsers;
    std::unique_ptr<TCheckCycle> FChecks;
    std::unique_ptr<TWindowTray> FTray;
    std::unique_ptr<TWindowClosing> FClosing;
    class ClosingPeers;
    std::unique_ptr<ClosingPeers> FClosingPeers;
    TLogWin* LogWin = nullptr;
    TWorkerCount* FWorkers = nullptr;
};
