// Starts the real quorvel under Xvfb with a demo profile and the reference
// service, lets it save pictures of its main window and settings dialog, and
// checks that they show something.

#include "core/mail/kmail.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "support/phpservice.h"
#include "support/uihome.h"
#include "support/uiimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class ScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowAndSettingsDialogAreDrawn() {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty())
            QSKIP("xvfb-run is missing (./test.sh installs xvfb and xauth)");
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("../../src/app/quorvel");
        QVERIFY2(QFile::exists(program), qPrintable("not built: " + program));

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString data = home.filePath("data");
        const QString config = home.filePath("config");
        const QString runtime = home.filePath("runtime");
        const QString shots = home.filePath("shots");
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(shots));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());

        PhpService service;
        service.Seed();
        // The demo of run.sh: anna with her friends, checking on; the window's first
        // check brings her comments and letters before the picture is taken.
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(QUORVEL_SOURCE_DIR "/tools/demo-profile.sh"),
                   {QStringLiteral(QUORVEL_CLI_PATH), QString::fromStdString(service.HostPort())});
        QVERIFY(demo.waitForFinished(60000));
        QVERIFY2(demo.exitCode() == 0, demo.readAll().constData());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM"); // the real display server this time
        env.remove("DISPLAY");
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QUORVEL_SCREENSHOT", shots);
        QProcess quorvel;
        quorvel.setProcessEnvironment(env);
        quorvel.setProcessChannelMode(QProcess::MergedChannels);
        quorvel.start(xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", program, "--service",
                                QString::fromStdString(service.HostPort())});
        QVERIFY2(quorvel.waitForFinished(90000), "quorvel did not end");
        const QString output = QString::fromLocal8Bit(quorvel.readAll());
        QVERIFY2(quorvel.exitStatus() == QProcess::NormalExit && quorvel.exitCode() == 0, qPrintable(output));

        const QImage main(QDir(shots).filePath("mainwindow.png"));
        const QImage settings(QDir(shots).filePath("settings.png"));
        QVERIFY2(!main.isNull(), qPrintable(output));
        QVERIFY2(!settings.isNull(), qPrintable(output));
        QVERIFY(main.width() >= 400 && main.height() >= 300);
        QVERIFY(settings.width() >= 200 && settings.height() >= 200);
        // Text, frames and the logo give many colours; a blank or failed grab has one or two.
        QVERIFY2(DistinctColours(main) >= 16, qPrintable(QString::number(DistinctColours(main))));
        QVERIFY2(DistinctColours(settings) >= 16, qPrintable(QString::number(DistinctColours(settings))));
        QVERIFY(HasColour(main, QColor(147, 61, 64))); // the logo panel
        // QUORVEL_DESKTOP_SHOTS=FOLDER keeps the pictures (docs/mainwindow.png, docs/settings.png).
        if (const QByteArray keep = qgetenv("QUORVEL_DESKTOP_SHOTS"); !keep.isEmpty())
            for (const char* name : {"mainwindow.png", "settings.png"})
                QFile::copy(QDir(shots).filePath(name), QDir(QString::fromLocal8Bit(keep)).filePath(name));

        // It ended like "Выход": logged out, zenk.cfg written with the placement.
        const TGeneralParams saved;
        QCOMPARE(saved.LastUser, std::string("anna"));
        QVERIFY(saved.Width > 0 && saved.Height > 0);
        QVERIFY(QFile::exists(data + "/quorvel/anna/user.bin"));
        // What the picture shows: the friends, and the letters of the first check.
        const TMyParams anna("anna");
        QCOMPARE(anna.Friends.Count(), 2);
        TKMailBox box("anna");
        box.Load();
        QCOMPARE(box.Inbox.Count(), 2);
    }

    // A second start hands over and ends with 0; SIGTERM ends the first like "Выход".
    void secondStartHandsOverAndSigtermSaves() {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty())
            QSKIP("xvfb-run is missing (./test.sh installs xvfb and xauth)");
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("../../src/app/quorvel");
        QVERIFY(QFile::exists(program));

        QTemporaryDir home;
        const QString data = home.filePath("data");
        const QString runtime = home.filePath("runtime");
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        QVERIFY(WriteProfile("anna"));
        QVERIFY(!QFile::exists(data + "/quorvel/anna/user.bin"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("QUORVEL_SCREENSHOT");
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QUORVEL", program);
        // The first copy runs until its socket is there; the second must end by itself.
        const QString script = R"sh(
            "$QUORVEL" --service 127.0.0.1:9 & first=$!
            for i in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/Quorvel-$(id -u)" ] && break; sleep 0.05; done
            timeout 20 "$QUORVEL" -MINIMIZE; echo "second=$?"
            kill -0 $first && echo "first running"
            kill -TERM $first; wait $first; echo "first=$?"
        )sh";
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", script});
        QVERIFY(run.waitForFinished(90000));
        const QString output = QString::fromLocal8Bit(run.readAll());
        QVERIFY2(output.contains("second=0"), qPrintable(output));
        QVERIFY2(output.contains("first running"), qPrintable(output));
        QVERIFY2(output.contains("first=0"), qPrintable(output));

        // The logout saved the user's files and the exit wrote zenk.cfg.
        QVERIFY(QFile::exists(data + "/quorvel/anna/user.bin"));
        const TGeneralParams saved;
        QVERIFY(saved.Width > 0 && saved.Height > 0);
        QCOMPARE(saved.LastUser, std::string("anna"));
    }
};

QTEST_GUILESS_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
