#pragma once

#include "core/workers/thread.h"

#include <string>

class TKMailBox;

// Writes kmail.bin on a worker, for a change the window made (a letter stored
// from the editor). Its bytes are taken in synchronized steps: Inbox a slice
// per call, then the other folders in one, so that a large mailbox never
// stalls the window in one piece; the writing, fsync and rename run here. A
// snapshot older than one another save has written already is not written
// (the newer file holds this state too) and counts as saved.
class TKMailSaveThread : public TThread {
public:
    TKMailSaveThread(Host& host, TKMailBox& box)
        : TThread(host)
        , Box(box) {}

    // The error of a failed save ("Ошибка записи файла"), the old file left as
    // it was; empty after a good one. Read it once the thread has ended.
    const std::string& Failure() const { return FFailure; }

protected:
    void Execute() override;

private:
    TKMailBox& Box;
    std::string FFailure;
};
