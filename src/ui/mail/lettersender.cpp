/*
 * Starts the letter sending thread through a worker run and routes the thread's store changes back
 * to the mail tab. SendLetters checks the login, the store's Busy flag, Outbox's count and the
 * run, then marks the store busy and hands a TKMSendThread the wrapping SendHost. When the thread
 * ends, the run calls SendLettersDone, which clears Busy and calls Finished. SendHost passes every
 * Host call to the main host, adding the afterChange callback after each synchronized call.
 */
#include "ui/mail/lettersender.h"

#include "core/net/connection.h"

#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/workers/host.h"
#include "ui/common/dialogs.h"
#include "ui/common/workerrun.h"
#include "ui/mail/kmailwin.h"

#include <QApplication>
#include <utility>

// The host the sending thread works through: after each of its changes of the
// store (made on the main thread) the tab brings its commands and rows up to date.
class TLetterSender::SendHost : public Host {
public:
    SendHost(Host& inner, std::function<void()> afterChange)
        : Inner(inner)
        , AfterChange(std::move(afterChange)) {}

    // afterChange runs in the same main-thread call, directly after call's change to the store.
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
    void BetweenSlices() override { Inner.BetweenSlices(); }

private:
    Host& Inner;
    std::function<void()> AfterChange;
};

TLetterSender::TLetterSender(TKMailContext& context, std::function<void()> afterChange, std::function<void()> finished)
    : Context(context)
    , Finished(std::move(finished))
    , WorkerHost(std::make_unique<SendHost>(context.MainHost(), std::move(afterChange)))
    , Run(std::make_unique<TWorkerRun>(&context.Workers())) {}

TLetterSender::~TLetterSender() {
    // The termination handler uses this object and the host.
    Run->Wait();
}

bool TLetterSender::Running() const {
    return Run->Running();
}

void TLetterSender::Wait() {
    Run->Wait();
}

// Busy is set before the thread starts and is cleared only in SendLettersDone, so a second call
// during a run returns at the check above.
void TLetterSender::SendLetters(std::intptr_t letter) {
    if (!Context.LoggedIn())
        return;
    TKMailBox& box = Context.MailBox();
    if (box.Busy || box.Outbox.Count() == 0 || Run->Running())
        return;
    box.Busy = true;
    auto thread = std::make_unique<TKMSendThread>(*WorkerHost, Context.Params(), box, Context.SendMarks(),
                                                  reinterpret_cast<const TLetter*>(letter), Context.Connection());
    // The thread's question about resending a letter is answered by a dialog over whichever window
    // is active.
    thread->ConfirmResend = [](const TResendQuery& query) {
        return Dialogs::AskResend(QApplication::activeWindow(), ResendQuestion(query));
    };
    thread->ActivityBar = Context.ActivityBar();
    // The handler uses this object; the destructor's wait keeps it alive until the handler has
    // run.
    Run->Start<TKMSendThread>(std::move(thread), [this](TKMSendThread&) { SendLettersDone(); });
}

void TLetterSender::SendLettersDone() {
    // After a logout the store is left alone and Finished is not called.
    if (!Context.LoggedIn())
        return;
    Context.MailBox().Busy = false;
    if (Finished)
        Finished();
}
