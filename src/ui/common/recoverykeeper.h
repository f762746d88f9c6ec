#pragma once

#include "core/recovery/recovery.h"

#include <QObject>
#include <functional>
#include <string>

class QTimer;

// Keeps an open editor's content in a recovery file of the user's folder: a
// few seconds after the last change it is written whole (temporary file +
// rename), and Discard removes it once the content is stored or dropped. An
// editor destroyed without either (a crash) leaves the file for the next login.
class TRecoveryKeeper : public QObject {
    Q_OBJECT
public:
    // How long after the last change the file is written, in milliseconds.
    static int DelayMs;

    // login: the user whose folder takes the file; an unusable login or a
    // missing folder keeps nothing. snapshot: the editor's content now.
    TRecoveryKeeper(const std::string& login, std::function<TRecovery()> snapshot, QObject* parent);

    // The content changed: (re)starts the timer.
    void Changed();
    // Writes the file at once (the timer's handler).
    void WriteNow();
    // The editor was opened from this recovery file: it stays until Discard.
    void Adopt(const std::string& path);
    // The content was stored or dropped: the timer stops and the file goes.
    void Discard();

    // The file written or adopted; empty while there is none.
    const std::string& Path() const { return FilePath; }

private:
    std::string Folder;
    std::function<TRecovery()> Snapshot;
    QTimer* Timer;
    std::string FilePath;
    bool Done = false;
    bool Warned = false;
};
