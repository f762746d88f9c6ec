#pragma once

#include "core/error.h"
#include "core/storage/paths.h"

#include "core/workers/host.h"

#include <functional>
#include <memory>
#include <string>

class TCommentList;
class TGeneralParams;
class TKMailBox;
class TMyParams;
class TPostList;
class TSendMarks;

// User profiles: one folder per login inside the program's folder, holding
// user.cfg, user.bin, kmail.bin and comments.bin.

// UserFolder and IsUsableLogin live in core/storage/paths.h.

// True when path exists and is a directory.
bool FolderExists(const std::string& path);

// The user's profile is open in another process (the window or quorvel-cli).
class EProfileInUse : public Exception {
public:
    using Exception::Exception;
};

enum class TLogInResult {
    LoggedIn,    // the user is logged in
    Busy,        // the earlier user could not log out: worker threads run
    NoProfile,   // no user.cfg for the login (or one naming another login)
    NotAdmitted, // the password prompt was cancelled or answered wrongly three times
};

// The logged-in user's four objects, and the operations that make and release
// them. Used on the main thread only; a worker thread never outlives the objects
// because LogOut refuses while any runs.
class TUserSession {
public:
    // Asks for the password of login; false when the user cancels.
    using PasswordPrompt = std::function<bool(const std::string& login, std::string& password)>;
    // Shows a message box (texts in windows-1251).
    using MessageSink = std::function<void(const std::string& text, const std::string& caption, TMsgIcon icon)>;

    // general holds Users and LastUser; it must outlive the session.
    TUserSession(TGeneralParams& general, MessageSink showMessage);
    // Discards a logged-in user's objects without saving: call LogOut first.
    ~TUserSession();
    TUserSession(const TUserSession&) = delete;
    TUserSession& operator=(const TUserSession&) = delete;

    bool LoggedIn() const { return MyParams != nullptr; }
    // Login of the logged-in user; empty when nobody is.
    std::string Login() const;

    // Logs out whoever is logged in, then loads user.cfg, asks for the password
    // when NoLogin is off and Password is set (three tries), and loads the kept
    // comments, user.bin and kmail.bin; sets LastUser. A read error discards what was made, leaves nobody
    // logged in and goes on to the caller; so does a failed logout of the earlier
    // user (who then stays logged in).
    TLogInResult LogIn(const std::string& login, const PasswordPrompt& prompt, int runningThreads = 0);

    // Saves kmail.bin, user.bin, comments.bin and user.cfg, in that order, then
    // releases the objects. False while worker threads run (nothing changes). When a save fails
    // the user stays logged in with everything in memory and the error goes on to
    // the caller; a later LogOut saves them all again.
    bool LogOut(int runningThreads = 0);

    // Adds login to Users, makes its folder, writes its user.cfg (an existing one
    // keeps its settings and only gets the login) and logs the user in. Raises
    // Exception for an unusable login, a known one ("Пользователь L уже
    // существует!"), a folder that cannot be made ("Не удается создать
    // директорию PATH") and any failure of the save or the login; after the login
    // was appended to Users such a failure takes it out again.
    TLogInResult AddUser(const std::string& login, const PasswordPrompt& prompt, int runningThreads = 0);

    // Deletes a user after one password prompt (shown even when the stored password
    // is empty): logs the user out first when logged in (LastUser emptied), checks
    // the typed text against the stored password, removes login from Users and
    // deletes user.cfg, user.bin, kmail.bin, comments.bin, the recovery files,
    // the folder itself and the password's keyring item, nothing else.
    // Reports refusals and success through the message sink; true when deleted.
    // A failed save at the logout goes on to the caller.
    bool DeleteUser(const std::string& login, const PasswordPrompt& prompt, int runningThreads = 0);
    // The same with the password already typed.
    bool DeleteUser(const std::string& login, const std::string& typedPassword, int runningThreads = 0);

    // Whether LogIn leaves kmail.bin unread until LoadMail: quorvel-cli's
    // commands that touch no letter never pay for a large mailbox.
    bool DeferMailLoad = false;
    // Reads kmail.bin when LogIn left it unread. A read error goes on to the
    // caller and leaves the mailbox empty and unread.
    void LoadMail();
    // kmail.bin was read whole: only then does LogOut write it.
    bool MailLoaded() const { return FMailLoaded; }

    // Whether a login writes LastUser to zenk.cfg; quorvel-cli's --user turns it off.
    bool RememberLastUser = true;
    // Whether a login may read a profile that another process holds open (its
    // files are replaced by rename, so a reader sees a whole file). Such a login
    // is ReadOnly: its LogOut writes nothing.
    bool MayReadBesideHolder = false;
    // The files were read beside the process that holds them; nothing is saved.
    bool ReadOnly() const { return FReadOnly; }

    // The logged-in user's objects; all null while nobody is logged in.
    std::unique_ptr<TMyParams> MyParams;
    std::unique_ptr<TCommentList> CommentList;
    std::unique_ptr<TPostList> PostList;
    std::unique_ptr<TKMailBox> KMailBox;
    // Letters and entries whose sending may have reached the service (sending.bin).
    std::unique_ptr<TSendMarks> SendMarks;

    TGeneralParams& General;

private:
    // What a publishing or sending run left accepted (the service took the item,
    // the store on disk may still list it) is taken out of the stores, saved,
    // and the marks go. Never asked about, never sent again; a failed save
    // keeps the marks for the next login.
    void SettleAccepted();
    bool Admitted(const std::string& login, const std::string& password, const PasswordPrompt& prompt) const;
    void Release();

    // Held while a user is logged in, so a second process (the window and
    // quorvel-cli) cannot load the same files and overwrite them later.
    int LockFd = -1;
    bool FReadOnly = false;
    bool FMailLoaded = false;

    MessageSink ShowMessage;
};
