#include "ui/mail/lettersender.h"

#include "core/net/connection.h"

#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/workers/host.h"
#include "ui/common/dialogs.h"
#include "ui/mail/kmailwin.h"

#include <QApplication>
#include <QEventLoop>
#include <utility>

// The host the sending thread works through: after each of its changes of the
// store (made on the main thread) the tab brings its commands and rows up to date.
class TLetterSender::SendHost : public Host {
public:
    SendHost(Host& inner, std::function<void()> afterChange)
        : Inner(inner)
        , AfterChange(std::move(afterChange)) {}

    void Synchronize(const std::function<void()>& call) override {
        Inner.Synchronize([&] {
            call();
            if (AfterChange)
                AfterChange();
        });
    }
    void Queue(std::function<void()> call) override { Inner.Queue(std::move(call)); }
    void Post(unsigned message, std::intptr_t wParam) override { Inner.Post(message, wParam); }
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override {
        return Inner.MessageBox(text, caption, icon);
    }
    int PauseMs() const override { return Inner.PauseMs(); }

private:
    Host& Inner;
    std::function<void()> AfterChange;
};

TLetterSender::TLetterSender(TKMailContext& context, std::function<void()> afterChange, std::function<void()> finished)
    : Context(context)
    , Finished(std::move(finished))
    , WorkerHost(std::make_unique<SendHost>(context.MainHost(), std::move(afterChange))) {}

TLetterSender::~TLetterSender() {
    // The termination handler uses this object: serve the thread until it has run.
    while (SendThread)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void TLetterSender::SendLetters(std::intptr_t letter) {
    if (!Context.LoggedIn())
        return;
    TKMailBox& box = Context.MailBox();
    if (box.Busy || box.Outbox.Count() == 0 || SendThread)
        return;
    box.Busy = true;
    SendThread = std::make_unique<TKMSendThread>(*WorkerHost, Context.Params(), box, Context.SendMarks(),
                                                 reinterpret_cast<const TLetter*>(letter), Context.Connection());
    SendThread->ConfirmResend = [](const TResendQuery& query) {
        return Dialogs::AskResend(QApplication::activeWindow(), ResendQuestion(query));
    };
    SendThread->ActivityBar = Context.ActivityBar();
    SendThread->OnTerminate = [this] { SendLettersDone(); };
    Context.ThreadStarted();
    SendThread->Resume();
}

void TLetterSender::SendLettersDone() {
    SendThread.reset();
    Context.ThreadEnded();
    if (!Context.LoggedIn())
        return;
    Context.MailBox().Busy = false;
    if (Finished)
        Finished();
}
