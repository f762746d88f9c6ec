#pragma once

#include "core/recovery/recovery.h"

#include <QObject>
#include <functional>
#include <string>

class QLabel;
class QTimer;

// Keeps an open editor's content in a recovery file of the user's folder: it is
// written whole (temporary file + rename) DelayMs after typing pauses, and at
// the latest MaxDelayMs after the first change not yet written, however the
// typing goes on. Discard removes it once the content is stored elsewhere or
// dropped on purpose; an editor destroyed without either (a crash, a failed
// save) leaves the file for the next login.
class TRecoveryKeeper : public QObject {
    Q_OBJECT
public:
    // After the last change, in milliseconds; also the pause before a failed
    // write is tried again.
    static int DelayMs;
    // After the first change not yet written, in milliseconds.
    static int MaxDelayMs;

    // login: the user whose folder takes the file; an unusable login or a
    // missing folder keeps nothing. snapshot: the editor's content now.
    TRecoveryKeeper(const std::string& login, std::function<TRecovery()> snapshot, QObject* parent);

    // The content changed: the pause starts again; the first change since the
    // last write also starts the longest wait.
    void Changed();
    // Writes the file at once (the timers' handler).
    void WriteNow();
    // Writes the file now when a change is not in it yet (the content is about
    // to leave the editor and may not reach its store).
    void Flush();
    // The editor was opened from this recovery file: it stays until Discard.
    void Adopt(const std::string& path);
    // The content was stored or dropped: the timers stop and the file goes.
    void Discard();
    // Where a failed write is shown to the user (hidden again after a good one).
    void ShowFailuresIn(QLabel* line);

    // The file written or adopted; empty while there is none.
    const std::string& Path() const { return FilePath; }
    // A change is not in the file yet.
    bool Pending() const { return Unsaved; }

    // A recovery file whose content reached its store only in memory (the save
    // failed): removed once that store is written (RemoveDeferred with its kind,
    // or without a kind after a logout wrote them all), kept when it never is
    // (ForgetDeferred, the program ends unsaved).
    static void Defer(const std::string& path, TRecovery::TKind kind);
    static void RemoveDeferred();
    static void RemoveDeferred(TRecovery::TKind kind);
    static void ForgetDeferred();

    static constexpr const char* FailedText = "Не удалось записать файл восстановления: ";

private:
    std::string Folder;
    std::function<TRecovery()> Snapshot;
    QTimer* PauseTimer;
    QTimer* MaxTimer;
    QLabel* FailureLine = nullptr;
    std::string FilePath;
    bool Done = false;
    bool Unsaved = false;
    bool Warned = false;
};
