/*
 * Keeps an editor's content in a recovery file, written on two single-shot timers, and removes
 * that file when the content is stored or dropped. It also keeps a process-wide list of recovery
 * files whose removal waits until their store is written. Changed restarts the timers, WriteNow
 * takes a snapshot and saves it, and Discard ends the keeper for good. Every keeper shares the
 * deferred list through function-static storage.
 */
#include "ui/common/recoverykeeper.h"

#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "ui/common/qtext.h"

#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <unistd.h>
#include <vector>

int TRecoveryKeeper::DelayMs = 3000;
int TRecoveryKeeper::MaxDelayMs = 10000;

namespace {

struct DeferredFile {
    std::string Path;
    TRecovery::TKind Kind;
};

std::vector<DeferredFile>& Deferred() {
    static std::vector<DeferredFile> files;
    return files;
}

// Matching entries move to the end in their order, have their files unlinked, then are erased; the
// others stay at the front in their order.
void RemoveDeferredIf(const std::function<bool(const DeferredFile&)>& stored) {
    auto& deferred = Deferred();
    const auto kept = std::stable_partition(deferred.begin(), deferred.end(),
                                            [&stored](const DeferredFile& file) { return !stored(file); });
    for (auto file = kept; file != deferred.end(); ++file)
        ::unlink(file->Path.c_str());
    deferred.erase(kept, deferred.end());
}

} // namespace

TRecoveryKeeper::TRecoveryKeeper(const std::string& login, std::function<TRecovery()> snapshot, QObject* parent)
    : QObject(parent)
    , Snapshot(std::move(snapshot))
    , PauseTimer(new QTimer(this))
    , MaxTimer(new QTimer(this)) {
    // An empty Folder turns Changed and WriteNow into no-ops for the keeper's whole life.
    if (IsUsableLogin(login) && FolderExists(UserFolder(login)))
        Folder = UserFolder(login);
    // Both timers lead to the same write, whichever fires first, and the write stops the other.
    for (QTimer* timer : {PauseTimer, MaxTimer}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &TRecoveryKeeper::WriteNow);
    }
}

void TRecoveryKeeper::Changed() {
    if (Folder.empty() || Done)
        return;
    // The pause alone would never come while the user types on: the longest
    // wait runs from the first change the file does not hold yet.
    if (!Unsaved || !MaxTimer->isActive())
        MaxTimer->start(MaxDelayMs);
    Unsaved = true;
    // With 3000 and 10000 ms and a change each second from t=0, the pause never elapses, and the
    // max timer started at t=0 writes at 10000 ms.
    PauseTimer->start(DelayMs);
}

void TRecoveryKeeper::WriteNow() {
    PauseTimer->stop();
    MaxTimer->stop();
    if (Folder.empty() || Done || !Snapshot)
        return;
    // The path is chosen at the first write and kept, so later writes replace the same file.
    if (FilePath.empty())
        FilePath = NewRecoveryPath(Folder);
    try {
        SaveRecovery(FilePath, Snapshot());
        Unsaved = false;
        if (FailureLine)
            FailureLine->hide();
    } catch (const std::exception& e) {
        // The content is still only in the window: tried again after a pause.
        Unsaved = true;
        // Only the pause timer restarts here; the next Changed starts the max timer again, since
        // it is no longer active.
        PauseTimer->start(DelayMs);
        // In the window until a write succeeds; on stderr once.
        if (FailureLine) {
            FailureLine->setText(Ru(FailedText) + ToQt(e.what()));
            FailureLine->show();
        }
        if (!Warned)
            std::fprintf(stderr, "quorvel: %s (%s)\n", qPrintable(ToQt(e.what())), FilePath.c_str());
        Warned = true;
    }
}

void TRecoveryKeeper::Flush() {
    if (Unsaved)
        WriteNow();
}

void TRecoveryKeeper::Adopt(const std::string& path) {
    FilePath = path;
}

void TRecoveryKeeper::Discard() {
    PauseTimer->stop();
    MaxTimer->stop();
    // Done makes later Changed and WriteNow calls return at once, so a late timer or edit cannot
    // bring the file back.
    Done = true;
    Unsaved = false;
    if (!FilePath.empty()) {
        ::unlink(FilePath.c_str());
        // The file is already unlinked, so its entry also leaves the deferred list.
        auto& deferred = Deferred();
        deferred.erase(std::remove_if(deferred.begin(), deferred.end(),
                                      [this](const DeferredFile& file) { return file.Path == FilePath; }),
                       deferred.end());
    }
    FilePath.clear();
}

void TRecoveryKeeper::ShowFailuresIn(QLabel* line) {
    FailureLine = line;
    // The label shows plain text because it holds an exception's text, which must not be read as
    // markup.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->hide();
}

void TRecoveryKeeper::Defer(const std::string& path, TRecovery::TKind kind) {
    if (!path.empty())
        Deferred().push_back({path, kind});
}

void TRecoveryKeeper::RemoveDeferred() {
    RemoveDeferredIf([](const DeferredFile&) { return true; });
}

void TRecoveryKeeper::RemoveDeferred(TRecovery::TKind kind) {
    RemoveDeferredIf([kind](const DeferredFile& file) { return file.Kind == kind; });
}

// Clears the list without unlinking anything, so the files remain for the next login.
void TRecoveryKeeper::ForgetDeferred() {
    Deferred().clear();
}
