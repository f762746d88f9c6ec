#include "ui/app/singleinstance.h"

#include "core/storage/paths.h"
#include "ui/app/windowtray.h"

#include <QDir>
#include <QLocalSocket>
#include <cstdio>
#include <unistd.h>

namespace {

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

} // namespace

TSingleInstance::TStart TSingleInstance::Claim() {
    Name = InstanceName();
    if (HandOver(Name))
        return TStart::HandedOver;

    const std::string folder = ProgramFolder();
    const QString shownFolder = QString::fromLocal8Bit(folder.c_str());
    switch (Lock.Acquire(folder)) {
    case TInstanceLock::TResult::Acquired:
        break;
    case TInstanceLock::TResult::Busy: {
        const QString holder = QString::fromLocal8Bit(TInstanceLock::HolderAddress(folder).c_str());
        if (!holder.isEmpty() && holder != Name && HandOver(holder))
            return TStart::HandedOver;
        Error = QStringLiteral("another Quorvel window uses %1 and cannot be reached from here; "
                               "end it before starting a new one")
                    .arg(shownFolder);
        return TStart::Refused;
    }
    case TInstanceLock::TResult::Unusable:
        Error = QStringLiteral("cannot lock %1/%2: it must be a regular file of this user's own")
                    .arg(shownFolder, QString::fromLatin1(WindowLockName));
        return TStart::Refused;
    }

    if (Listen(Server, Name))
        Lock.SetAddress(Server.fullServerName().toLocal8Bit().toStdString());
    else
        std::fprintf(stderr, "quorvel: cannot listen on %s: %s\n", qPrintable(Name), qPrintable(Server.errorString()));
    return TStart::Run;
}

void TSingleInstance::Serve(TWindowTray& window) {
    QObject::connect(&Server, &QLocalServer::newConnection, &window, [this, w = &window] {
        while (QLocalSocket* peer = Server.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, w, [peer, w] {
                if (!peer->canReadLine())
                    return;
                if (peer->readLine().trimmed() == "show")
                    w->ShowFromOtherInstance();
                peer->write("ok\n");
                peer->flush();
            });
        }
    });
}
