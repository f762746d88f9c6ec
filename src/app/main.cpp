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
#include "ui/common/translation.h"
#include "version.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QFile>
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
    QString CaFile;
    bool CaFileMissing = false;
    bool Help = false;
    bool Version = false;
};

// Parsed before QApplication exists: --help and --version need no display.
// Other parameters, Qt's own (-platform, -display) among them, are ignored.
Options ParseOptions(QCommandLineParser& parser, QStringList arguments) {
    parser.setApplicationDescription(QStringLiteral("Quorvel, a desktop client for an online journal service."));
    // "-minimize" is a word, not the letters m, i, n...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption minimize(QStringLiteral("minimize"),
                                      QStringLiteral("Start in the notification area (any letter case)."));
    const QCommandLineOption service(
        QStringLiteral("service"),
        QStringLiteral("The journal service (port 80 when none is given, 443 for https://)."),
        QStringLiteral("[https://]HOST[:PORT]"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
                                    QStringLiteral("A certificate authority to trust for an https service."),
                                    QStringLiteral("FILE"));
    parser.addOptions({help, version, minimize, service, caFile});
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i].toLower() == QLatin1String("-minimize"))
            arguments[i] = QStringLiteral("-minimize");
    // Unknown options are no error here; parsing goes on past them.
    parser.parse(arguments);

    Options options;
    options.Help = parser.isSet(help);
    options.Version = parser.isSet(version);
    options.Minimize = parser.isSet(minimize);
    options.Service = parser.value(service);
    options.ServiceMissing = parser.isSet(service) && parser.values(service).isEmpty();
    options.CaFile = parser.value(caFile);
    options.CaFileMissing = parser.isSet(caFile) && parser.values(caFile).isEmpty();
    return options;
}

// Without a display Qt would abort; say so instead. Qt's -platform option or
// QT_QPA_PLATFORM choose one without DISPLAY.
bool HasDisplay(const QStringList& arguments) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return arguments.contains(QStringLiteral("-platform")) || arguments.contains(QStringLiteral("--platform"));
}

// Test seam: with QUORVEL_SCREENSHOT=FOLDER the program saves pictures of its
// main window (mainwindow.png) and of the settings dialog (settings.png) into
// FOLDER and then ends like "Выход". Used by the screenshot test and the docs.
void TakeScreenshots(TZenkWin* window, const QString& folder) {
    // The picture shows what the first check brought: it waits for the check.
    auto* settle = new QTimer(window);
    settle->setInterval(200);
    QObject::connect(settle, &QTimer::timeout, window, [window, folder, settle, waited = 0]() mutable {
        if (window->CheckRunning() && (waited += settle->interval()) < 60000)
            return;
        settle->deleteLater();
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
    QTimer::singleShot(1500, settle, qOverload<>(&QTimer::start));
}

void ShowStartError(const QString& text) {
    Dialogs::MessageBox(nullptr, text, QStringLiteral("Quorvel"), QMessageBox::Critical);
}

} // namespace

int main(int argc, char** argv) {
    KeepSecretsOutOfDumps();

    // The command line first, on the terminal: --help and --version are never
    // handed to a running window and need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const Options options = ParseOptions(parser, arguments);
    if (options.Help) {
        // The help text names the program from the application's arguments.
        QCoreApplication console(argc, argv);
        // Shown as it is written; "--minimize" works as well.
        const QString help = parser.helpText().replace(QLatin1String("  --minimize"), QLatin1String("  -minimize "));
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("quorvel %s\n", QUORVEL_VERSION);
        return 0;
    }
    if (options.ServiceMissing) {
        std::fprintf(stderr, "quorvel: --service needs [https://]HOST[:PORT]\n");
        return 2;
    }
    if (options.CaFileMissing) {
        std::fprintf(stderr, "quorvel: --ca-file needs FILE\n");
        return 2;
    }
    if (!HasDisplay(arguments)) {
        std::fprintf(stderr, "quorvel: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                             "quorvel-cli works without one\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.quorvel.Quorvel"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslation(app);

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
    SetServiceCaFile(ResolveCaFile(QFile::encodeName(options.CaFile).toStdString()));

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

    instance.Serve(window->Tray());
    TEndSignals::Install(window->Closing());
    TEndSignals::FollowDesktopSession(app, window->Closing());
    QObject::connect(window.get(), &TZenkWin::Closed, &app, &QCoreApplication::quit);

    if (options.Minimize)
        window->Tray().StartMinimized();
    else
        window->show();
    if (const QByteArray folder = qgetenv("QUORVEL_SCREENSHOT"); !folder.isEmpty())
        TakeScreenshots(window.get(), QString::fromLocal8Bit(folder));

    const int code = QApplication::exec();
    // An end of the session that could not save: the recovery files are kept,
    // and whoever ended the program learns it from the exit status.
    return window->Closing().SaveFailed() ? 1 : code;
}
