#pragma once

// A private session bus for tests: dbus-daemon on a socket of its own, with the
// configuration beside this file (no service folders, so nothing installed on
// the machine is activated on it). Qt Core only.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <stdexcept>

#ifndef QUORVEL_SOURCE_DIR
#error "the tests that use a private bus need QUORVEL_SOURCE_DIR"
#endif

// dbus-daemon on its own socket, ended with the object.
class PrivateBus {
public:
    static QString ConfigFile() { return QStringLiteral(QUORVEL_SOURCE_DIR "/tests/support/privatebus.conf"); }

    explicit PrivateBus(const QString& configFile = ConfigFile()) {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            throw std::runtime_error("dbus-daemon is missing (Debian package dbus)");
        Daemon.setProgram(daemon);
        Daemon.setArguments({"--config-file=" + configFile, "--nofork", "--print-address=1"});
        Daemon.start();
        if (!Daemon.waitForStarted(10000))
            throw std::runtime_error("dbus-daemon did not start");
        while (!Daemon.canReadLine() && Daemon.waitForReadyRead(10000)) {
        }
        Address = QString::fromUtf8(Daemon.readLine()).trimmed();
        if (Address.isEmpty())
            throw std::runtime_error("dbus-daemon printed no address: " +
                                     QString::fromLocal8Bit(Daemon.readAllStandardError()).toStdString());
    }
    ~PrivateBus() {
        Daemon.terminate();
        if (!Daemon.waitForFinished(5000)) {
            Daemon.kill();
            Daemon.waitForFinished(5000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString Address;

private:
    QProcess Daemon;
};
