#include "ui/common/qthost.h"

#include "core/error.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <exception>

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

void QtHost::Synchronize(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    // The exception cannot cross the event loop: carry it back and rethrow here.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&call, &failure] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void QtHost::Queue(std::function<void()> call) {
    QMetaObject::invokeMethod(
        this, [this, call = std::move(call)] { Guarded(DialogParent, call); }, Qt::QueuedConnection);
}

void QtHost::Post(unsigned message, std::intptr_t wParam) {
    QMetaObject::invokeMethod(
        this,
        [this, message, wParam] {
            if (Handler)
                Guarded(DialogParent, [&] { Handler(message, wParam); });
        },
        Qt::QueuedConnection);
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
