/*
 * Adapts the main window to the context interfaces that the four tabs use. Each factory returns an
 * object holding only a reference to the IMainWindow, and every query asks the window at the
 * moment of the call, so login state and the session's stores are read fresh each time instead of
 * being captured. The entries and mail contexts share a template base that supplies login state,
 * params, send marks, host, activity bar, connection and worker count; each adds its own store,
 * and mail also adds a way to start a check. The friends and comments contexts return null or an
 * empty login while nobody is logged in.
 */
#include "ui/app/windowtabcontexts.h"

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/net/connection.h"
#include "core/net/servicehost.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "ui/app/mainwindow.h"
#include "ui/common/qthost.h"
#include "ui/entries/entriestab.h"
#include "ui/friends/friendstab.h"
#include "ui/mail/kmailwin.h"
#include "ui/news/commentstab.h"
#include "ui/widgets/progressbar.h"

namespace {

// What every tab that sends items asks of the window. The session holds the
// user's objects only while the window counts the user as logged in (it drops
// LoggedIn before it releases them).
template <class Context> class TWindowTabContext : public Context {
public:
    // Keeps only a reference, so the window must outlive this context and every tab that holds it.
    explicit TWindowTabContext(IMainWindow& window)
        : Window(window) {}

    bool LoggedIn() const override { return Window.LoggedIn(); }
    // Precondition: LoggedIn() is true. Unlike the friends and comments contexts, these accessors
    // dereference the session's pointers without checking login state themselves.
    TMyParams& Params() override { return *Window.Session().MyParams; }
    TSendMarks& SendMarks() override { return *Window.Session().SendMarks; }
    Host& MainHost() override { return Window.Host(); }
    TActivityBar* ActivityBar() override { return Window.ActivityBar(); }
    TConnectionSettings Connection() const override { return Window.Connection(); }
    TWorkerCount& Workers() override { return Window.Workers(); }

protected:
    IMainWindow& Window;
};

class TWindowEntriesContext : public TWindowTabContext<TEntriesContext> {
public:
    using TWindowTabContext::TWindowTabContext;
    TPostList& Posts() override { return *Window.Session().PostList; }
};

class TWindowMailContext : public TWindowTabContext<TKMailContext> {
public:
    using TWindowTabContext::TWindowTabContext;
    TKMailBox& MailBox() override { return *Window.Session().KMailBox; }
    // Passes the kinds bit set straight to the window, which hands it to the check cycle.
    void StartCheck(std::uint8_t kinds) override { Window.CheckNow(kinds); }
};

class TWindowFriendsContext : public TFriendsContext {
public:
    explicit TWindowFriendsContext(IMainWindow& window)
        : Window(window) {}

    // Returns null, or an empty login below, instead of touching the session while nobody is
    // logged in.
    TFriendList* Friends() override { return Window.LoggedIn() ? &Window.Session().MyParams->Friends : nullptr; }
    std::string Login() const override { return Window.LoggedIn() ? Window.Session().MyParams->Login : std::string(); }
    void OpenServicePage(const QString& path) override {
        // The path is appended to the base address unchanged, so it must begin with a slash, as
        // the window's own service paths do.
        Window.OpenLink(QString::fromStdString(ServiceBaseAddress()) + path);
    }

private:
    IMainWindow& Window;
};

class TWindowCommentsContext : public TCommentsContext {
public:
    explicit TWindowCommentsContext(IMainWindow& window)
        : Window(window) {}

    // Hands out the raw pointer; the session keeps ownership of the list.
    TCommentList* Comments() override { return Window.LoggedIn() ? Window.Session().CommentList.get() : nullptr; }
    void OpenLink(const QString& address) override { Window.OpenLink(address); }
    void ShowError(const QString& text) override { Window.ShowError(text); }

private:
    IMainWindow& Window;
};

} // namespace

// Each factory gives the caller sole ownership of a new context. A context carries no state
// besides the window reference, so several may exist at once.
std::unique_ptr<TEntriesContext> MakeWindowEntriesContext(IMainWindow& window) {
    return std::make_unique<TWindowEntriesContext>(window);
}

std::unique_ptr<TFriendsContext> MakeWindowFriendsContext(IMainWindow& window) {
    return std::make_unique<TWindowFriendsContext>(window);
}

std::unique_ptr<TCommentsContext> MakeWindowCommentsContext(IMainWindow& window) {
    return std::make_unique<TWindowCommentsContext>(window);
}

std::unique_ptr<TKMailContext> MakeWindowMailContext(IMainWindow& window) {
    return std::make_unique<TWindowMailContext>(window);
}
