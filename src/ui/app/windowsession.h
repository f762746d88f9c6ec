#pragma once

#include "core/recovery/recovery.h"
#include "core/settings/profile.h"

#include <QObject>
#include <QString>
#include <memory>
#include <string>

class IMainWindow;
class TGeneralParams;
class TSplashWin;
struct TMainForm;

// Who is logged in to the main window: login and logout with their splash and
// password prompt, adding and deleting users, and the two users menus. The check
// timer and the editors it restores are the others' business: it asks by signals.
class TWindowSession : public QObject {
    Q_OBJECT
public:
    TWindowSession(IMainWindow& window, TMainForm& form, TGeneralParams& general);
    ~TWindowSession();
    TWindowSession(const TWindowSession&) = delete;
    TWindowSession& operator=(const TWindowSession&) = delete;

    // How long each splash text stays, in milliseconds.
    static int SplashPauseMs;

    // True exactly while the user's four objects exist and are loaded.
    bool LoggedIn() const { return FLoggedIn; }
    // The logged-in user's objects; empty while nobody is logged in.
    TUserSession& User() { return *Session; }

    // True when login is logged in afterwards.
    bool LogIn(const std::string& login);
    // False while worker threads run; a failed save raises and keeps the user
    // logged in with everything in memory.
    bool LogOut();
    // Drops the logged-in user's objects unsaved: closing after a failed save.
    void Discard();

    void BuildUsersMenu();
    // The first-start hint with the steps the logged-in user has done.
    void UpdateFirstStartHint();
    // The click handlers of the items of "Сменить пользователя" and
    // "Удалить пользователя", and the command "Новый пользователь...".
    void ChangeCurrentUser(const std::string& login);
    void DeleteUser(const std::string& login);
    void NAddUserClick();

    // Lets pending events run, then waits ms taking no user input.
    static void Pause(int ms);

    // After a login: offers what recovery files of the user's folder kept of
    // editors that never closed (a crash), to restore in their editors or to
    // discard; reports damaged ones once. Runs from the event loop after the login.
    void OfferRecovery(const std::string& login);

signals:
    // Somebody logged in and the tabs show it: the check timer may start.
    void LoggedInNow();
    // The check timer stops (logout, discard) or starts again (a failed logout).
    void ChecksPaused();
    void ChecksResumed();
    // The user chose to restore what a recovery file kept, in its editor.
    void RestoreWanted(const TRecoveryFile& file);

private:
    std::unique_ptr<TUserSession> NewSession();
    std::unique_ptr<TSplashWin> ShowSplash(const QString& text);

    IMainWindow& Window;
    TMainForm& Form;
    TGeneralParams& General;
    std::unique_ptr<TUserSession> Session;
    bool FLoggedIn = false;
    bool MenusWatched = false;
};
