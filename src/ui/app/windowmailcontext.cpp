#include "ui/app/windowmailcontext.h"

#include "core/net/connection.h"
#include "core/settings/profile.h"
#include "ui/app/mainwindow.h"
#include "ui/common/qthost.h"
#include "ui/widgets/progressbar.h"

namespace {

class TWindowMailContext : public TKMailContext {
public:
    explicit TWindowMailContext(IMainWindow& window)
        : Window(window) {}

    // The session holds the user's objects only while the window counts the user
    // as logged in (it drops LoggedIn before it releases them).
    bool LoggedIn() const override { return Window.LoggedIn(); }
    TKMailBox& MailBox() override { return *Window.Session().KMailBox; }
    TMyParams& Params() override { return *Window.Session().MyParams; }
    TSendMarks& SendMarks() override { return *Window.Session().SendMarks; }
    Host& MainHost() override { return Window.Host(); }
    TActivityBar* ActivityBar() override { return Window.ActivityBar(); }
    TConnectionSettings Connection() const override { return Window.Connection(); }
    void StartCheck(std::uint8_t kinds) override { Window.CheckNow(kinds); }
    TWorkerCount& Workers() override { return Window.Workers(); }

private:
    IMainWindow& Window;
};

} // namespace

std::unique_ptr<TKMailContext> MakeWindowMailContext(IMainWindow& window) {
    return std::make_unique<TWindowMailContext>(window);
}
