#include "ui/common/recoverykeeper.h"

#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "ui/common/qtext.h"

#include <QTimer>
#include <cstdio>
#include <exception>
#include <unistd.h>

int TRecoveryKeeper::DelayMs = 3000;

TRecoveryKeeper::TRecoveryKeeper(const std::string& login, std::function<TRecovery()> snapshot, QObject* parent)
    : QObject(parent)
    , Snapshot(std::move(snapshot))
    , Timer(new QTimer(this)) {
    if (IsUsableLogin(login) && FolderExists(UserFolder(login)))
        Folder = UserFolder(login);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &TRecoveryKeeper::WriteNow);
}

void TRecoveryKeeper::Changed() {
    if (Folder.empty() || Done)
        return;
    Timer->start(DelayMs);
}

void TRecoveryKeeper::WriteNow() {
    Timer->stop();
    if (Folder.empty() || Done || !Snapshot)
        return;
    if (FilePath.empty())
        FilePath = NewRecoveryPath(Folder);
    try {
        SaveRecovery(FilePath, Snapshot());
    } catch (const std::exception& e) {
        // The editor goes on; the next change tries again. Said once, not every few seconds.
        if (!Warned)
            std::fprintf(stderr, "quorvel: %s (%s)\n", qPrintable(ToQt(e.what())), FilePath.c_str());
        Warned = true;
    }
}

void TRecoveryKeeper::Adopt(const std::string& path) {
    FilePath = path;
}

void TRecoveryKeeper::Discard() {
    Timer->stop();
    Done = true;
    if (!FilePath.empty())
        ::unlink(FilePath.c_str());
    FilePath.clear();
}
