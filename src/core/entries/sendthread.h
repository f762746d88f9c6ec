#pragma once

#include "core/workers/sendjob.h"

#include <cstdint>
#include <list>
#include <string>

class TMyParams;
class TPostList;
struct TPost;

// Publishes journal entries with "dopost", one exchange per entry: the one entry
// PostId names, or every entry not marked NotSend, in store order. A published
// entry leaves the store and its mark in sending.bin turns accepted before the
// next entry goes out; the first failure stops the run with one message box.
// user.bin is saved once, at the end of every run (its snapshot taken in
// slices), and only then do the accepted marks go; a failed save keeps them for
// the next login.
//
// Before its request is written an entry is marked in sending.bin (TSendMarks);
// a refusal clears the mark. When the
// request went out but no verdict came back, the entry stays with its mark, the
// user is told once, and the run stops. A marked entry goes out again only when
// ConfirmResend says so.
//
// The store, the marks and the settings are touched only on the main thread
// (through Synchronize): the entry is copied there, the exchange and the writing
// of the files run on the worker, and the result is applied there again.
class TSendThread : public TSendJob {
public:
    // postId 0 publishes every entry. The objects must outlive the thread.
    TSendThread(Host& host, TMyParams& params, TPostList& posts, TSendMarks& marks, std::int32_t postId,
                TConnectionSettings connection);

    std::int32_t PostId;

    // The "time" field: Time minus TimeDiff hours as "d-m-yyyy-h-n".
    static std::string SendTime(double time, std::int32_t timeDiff);
    // The "message" field: Text, then the current-music line when there is one.
    static std::string Message(const TPost& entry);
    // "Запись N «T»", for the messages about it.
    static std::string NameOf(const TPost& entry);
    // A login's settling of an accepted mark that a run left: erases the entry
    // with its Id, which the service took while user.bin kept it. True when
    // one was there.
    static bool SettleAccepted(TPostList& posts, const TSendMark& mark);

protected:
    void Execute() override;
    void PruneMarks() override;

private:
    // Raises the text to show when the entry cannot be published as it is.
    static void CheckEntry(const TPost& entry);
    // Publishes one entry; failure holds the text to show unless it was accepted.
    TOutcome Publish(const TPost& entry, const std::string& login, const std::string& password, std::int32_t timeDiff,
                     std::string& failure);
    TMyParams& Params;
    TPostList& Posts;
};
