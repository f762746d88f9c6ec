// quorvel: the journal client's window.

#include "core/error.h"
#include "core/net/servicehost.h"
#include "core/storage/paths.h"
#include "core/text/wipe.h"
#include "ui/app/endsignals.h"
#include "ui/app/singleinstance.h"
#include "ui/app/windowclosing.h"
#include "ui/app/windowtray.h"
#include "ui/app/zenkwin.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

struct Options {
    bool Minimize = false;
    QString Service;
    bool ServiceMissing = false;
};

Options ParseOptions(const QStringList& arguments) {
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.toLower() == QLatin1String("-minimize")) {
            options.Minimize = true;
        } else if (argument == QLatin1String("--service")) {
            if (i + 1 < arguments.size())
                options.Service = arguments[++i];
            else
                options.ServiceMissing = true;
        } else if (argument.startsWith(QLatin1String("--service="))) {
            options.Service = argument.mid(10);
        }
        // Other parameters are ignored.
    }
    return options;
}

// Test seam: with QUORVEL_SCREENSHOT=FOLDER the program saves pictures of its
// main window (mainwindow.png) and of the settings dialog (settings.png) into
// FOLDER and then ends like "Выход". Used by the screenshot test and the docs.
void TakeScreenshots(TZenkWin* window, const QString& folder) {
    QTimer::singleShot(1500, window, [window, folder] {
        const bool mainSaved = window->grab().save(QDir(folder).filePath(QStringLiteral("mainwindow.png")));
        QAction* settings = window->findChild<QAction*>(QStringLiteral("ASettings"));
        if (!mainSaved || !settings || !settings->isEnabled()) {
            std::fprintf(stderr, "quorvel: screenshot: %s\n",
                         mainSaved ? "nobody is logged in, no settings dialog" : "cannot save mainwindow.png");
            QCoreApplication::exit(3);
            return;
        }
        // The dialog runs modally: grab it from inside its own event loop.
        QTimer::singleShot(1000, window, [folder] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                dialog->grab().save(QDir(folder).filePath(QStringLiteral("settings.png")));
                if (auto* modal = qobject_cast<QDialog*>(dialog))
                    modal->reject();
            }
        });
        settings->trigger();
        QTimer::singleShot(0, window, [window] { window->Closing().NExitClick(); });
    });
}

void ShowStartError(const QString& text) {
    Dialogs::MessageBox(nullptr, text, QStringLiteral("Quorvel"), QMessageBox::Critical);
}

} // namespace

int main(int argc, char** argv) {
    KeepSecretsOutOfDumps();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.quorvel.Quorvel"));
    QApplication::setQuitOnLastWindowClosed(false);

    const Options options = ParseOptions(QApplication::arguments());
    if (options.ServiceMissing) {
        std::fprintf(stderr, "quorvel: --service needs HOST[:PORT]\n");
        return 2;
    }

    // From here on SIGTERM waits for the window instead of killing the start.
    TEndSignals::InstallHandlers();
    TSingleInstance instance;
    try {
        switch (instance.Claim()) {
        case TSingleInstance::TStart::Run:
            break;
        case TSingleInstance::TStart::HandedOver:
            return 0;
        case TSingleInstance::TStart::Refused:
            std::fprintf(stderr, "quorvel: %s\n", qPrintable(instance.Error));
            return 1;
        }
    } catch (const Exception& e) {
        ShowStartError(ToQt(e.what()));
        return 1;
    }

    SetServiceHost(ResolveServiceHost(options.Service.toStdString()));

    std::unique_ptr<TZenkWin> window;
    try {
        window = std::make_unique<TZenkWin>();
    } catch (const Exception& e) {
        // A damaged zenk.cfg or the last user's damaged files end the start.
        ShowStartError(ToQt(e.what()));
        return 1;
    } catch (const std::exception& e) {
        ShowStartError(QString::fromLocal8Bit(e.what()));
        return 1;
    }

    instance.Serve(*window);
    TEndSignals::Install(*window);
    TEndSignals::FollowDesktopSession(app, *window);
    QObject::connect(window.get(), &TZenkWin::Closed, &app, &QCoreApplication::quit);

    if (options.Minimize)
        window->Tray().StartMinimized();
    else
        window->show();
    if (const QByteArray folder = qgetenv("QUORVEL_SCREENSHOT"); !folder.isEmpty())
        TakeScreenshots(window.get(), QString::fromLocal8Bit(folder));

    return QApplication::exec();
}
