// quorvel: the journal client's window.

#include "core/error.h"
#include "core/net/servicehost.h"
#include "core/storage/paths.h"
#include "core/text/wipe.h"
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
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// One running copy per user: a second start asks the first to come to the front.
// The socket lives in the user's own runtime folder, or a private folder of the
// user's in /tmp, so that no other user can occupy the name.
QString InstanceName() {
    const QString name = QStringLiteral("Quorvel-%1").arg(::getuid());
    return QDir(QString::fromLocal8Bit(RuntimeFolder().c_str())).filePath(name);
}

// True when another instance answered and was asked to show itself.
bool HandOver(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("show\n");
    socket.waitForBytesWritten(1000);
    // Wait for the answer so that the first copy has seen the request before we end.
    socket.waitForReadyRead(2000);
    return true;
}

// Listens for later starts; a stale socket left by a crash is removed first.
bool Listen(QLocalServer& server, const QString& name) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (server.listen(name))
        return true;
    QLocalServer::removeServer(name);
    return server.listen(name);
}

// SIGTERM, SIGINT and SIGHUP end the program like "Выход": the handler only
// writes a byte, the event loop does the rest.
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[1], &byte, 1);
}

bool InstallSignalHandlers() {
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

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

    QString instance;
    try {
        instance = InstanceName();
    } catch (const Exception& e) {
        ShowStartError(ToQt(e.what()));
        return 1;
    }
    if (HandOver(instance))
        return 0;
    QLocalServer server;
    if (!Listen(server, instance))
        std::fprintf(stderr, "quorvel: cannot listen on %s: %s\n", qPrintable(instance),
                     qPrintable(server.errorString()));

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

    QObject::connect(&server, &QLocalServer::newConnection, window.get(), [&server, w = window.get()] {
        while (QLocalSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, w, [peer, w] {
                if (!peer->canReadLine())
                    return;
                if (peer->readLine().trimmed() == "show")
                    w->Tray().ShowFromOtherInstance();
                peer->write("ok\n");
                peer->flush();
            });
        }
    });

    if (InstallSignalHandlers()) {
        auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, window.get());
        QObject::connect(notifier, &QSocketNotifier::activated, window.get(), [w = window.get()] {
            char buffer[16];
            while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
            }
            w->Closing().EndSession();
        });
    }
    // The desktop session ends: save everything now, the session manager may not wait.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(),
                     [w = window.get()](QSessionManager&) { w->Closing().EndSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window.get(),
                     [w = window.get()] { w->Closing().EndSession(); });
    QObject::connect(window.get(), &TZenkWin::Closed, &app, &QCoreApplication::quit);

    if (options.Minimize)
        window->Tray().StartMinimized();
    else
        window->show();
    if (const QByteArray folder = qgetenv("QUORVEL_SCREENSHOT"); !folder.isEmpty())
        TakeScreenshots(window.get(), QString::fromLocal8Bit(folder));

    return QApplication::exec();
}
