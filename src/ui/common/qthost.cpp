#include "ui/common/qthost.h"

#include "core/error.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <exception>
#include <thread>

QMessageBox::Icon BoxIcon(int icon) {
    switch (icon) {
    case miInformation:
        return QMessageBox::Information;
    case miWarning:
        return QMessageBox::Warning;
    case miError:
        return QMessageBox::Critical;
    case miQuestion:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

QtHost::QtHost(QObject* parent)
    : QObject(parent) {}

namespace {
const QEvent::Type kRunPending = static_cast<QEvent::Type>(QEvent::User + 1);
}

void QtHost::Enqueue(std::function<void()> call) {
    // The event is made before the lock is released, so the GUI thread that deletes
    // it has taken the lock after this thread made it.
    auto* wake = new QEvent(kRunPending);
    {
        std::lock_guard<std::mutex> guard(Lock);
        Pending.push_back(std::move(call));
    }
    QCoreApplication::postEvent(this, wake);
}

void QtHost::customEvent(QEvent*) {
    // Only the wake-up events of Enqueue come here. The event itself is not read:
    // the lock in RunPending is what orders this thread after the worker.
    RunPending();
}

void QtHost::RunPending() {
    // One call at a time: a call that opens a dialog runs a nested event loop, which
    // may come back here and must find the queue in order.
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Pending.empty())
                return;
            call = std::move(Pending.front());
            Pending.pop_front();
        }
        call();
    }
}

void QtHost::Synchronize(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    // The exception cannot cross the event loop: carry it back and rethrow here.
    std::exception_ptr failure;
    bool finished = false;
    Enqueue([this, &call, &failure, &finished] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(Lock);
        finished = true;
        Done.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(Lock);
        Done.wait(guard, [&finished] { return finished; });
    }
    if (failure)
        std::rethrow_exception(failure);
}

void QtHost::BetweenSlices() {
    // A millisecond: time for the timers and input that are due, next to
    // nothing against the job.
    if (QThread::currentThread() != thread())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void QtHost::Queue(std::function<void()> call) {
    Enqueue([this, call = std::move(call)] { Guarded(DialogParent, call); });
}

void QtHost::Post(unsigned message, std::intptr_t wParam) {
    Enqueue([this, message, wParam] {
        if (Handler)
            Guarded(DialogParent, [&] { Handler(message, wParam); });
    });
}

int QtHost::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) {
    Synchronize([&] { Dialogs::MessageBox(DialogParent, ToQt(text), ToQt(caption), BoxIcon(icon)); });
    return IdOk;
}

bool QtHost::Guarded(QWidget* parent, const std::function<void()>& call) {
    QString message;
    try {
        call();
        return true;
    } catch (const Exception& e) {
        message = ToQt(e.what());
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    }
    // The application's own error box: its title, the error icon, the message.
    QString title = QGuiApplication::applicationDisplayName();
    if (title.isEmpty())
        title = QCoreApplication::applicationName();
    Dialogs::MessageBox(parent, message, title, QMessageBox::Critical);
    return false;
}
