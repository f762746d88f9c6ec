#pragma once

#include <QString>
#include <cstdint>
#include <string>

class QMainWindow;
class QtHost;
class TMyProgress;
class TUserSession;
class TWorkerCount;
struct TConnectionSettings;

// What the window's parts and the tabs' glue need of the main window itself; the
// hub implements it. The parts reach one another only through the hub's wiring
// of their signals.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    // The window as a widget: the owner of dialogs, shown, hidden and placed.
    virtual QMainWindow& Widget() = 0;
    virtual bool LoggedIn() const = 0;
    // The logged-in user's objects; empty while nobody is logged in.
    virtual TUserSession& Session() = 0;
    virtual QtHost& Host() = 0;
    virtual TMyProgress* ActivityBar() const = 0;
    // Where the jobs started now connect: the service and the proxy settings.
    virtual TConnectionSettings Connection() const = 0;
    // The workers started and not yet ended (the idle rule).
    virtual TWorkerCount& Workers() = 0;
    virtual std::int32_t RunningThreads() const = 0;
    // Applies the user and idle rules to the actions.
    virtual void UpdateActions() = 0;
    // Actions, users menu and every tab for who is logged in now (or nobody).
    virtual void ShowSession() = 0;
    // A check of kinds the user asked for.
    virtual void CheckNow(std::uint8_t kinds) = 0;

    // Message boxes over the window (texts in windows-1251, or an error text).
    virtual void ShowMessage(const std::string& text, const std::string& caption, int icon) = 0;
    virtual void ShowError(const QString& text) = 0;
    // A line of the log window.
    virtual void LogLine(const QString& text) = 0;
    // Opens a web page (http or https only) in the browser.
    virtual void OpenLink(const QString& address) = 0;
};
