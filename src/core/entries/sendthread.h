#pragma once

#include "core/net/http.h"

#include <cstdint>
#include <list>
#include <string>

class TMyParams;
class TPostList;
struct TPost;

// Publishes journal entries with "dopost", one exchange per entry: the one entry
// PostId names, or every entry not marked NotSend, in store order. A published
// entry leaves the store, which is saved at once; the first failure stops the run
// with one message box.
//
// The store and the settings are touched only on the main thread (through
// Synchronize): the entry is copied there, the exchange runs on the worker, and
// the result is applied there again.
class TSendThread : public THTTPRequest {
public:
    // postId 0 publishes every entry. The objects must outlive the thread.
    TSendThread(Host& host, TMyParams& params, TPostList& posts, std::int32_t postId, TConnectionSettings connection);

    std::int32_t PostId;

    // The "time" field: Time minus TimeDiff hours as "d-m-yyyy-h-n".
    static std::string SendTime(double time, std::int32_t timeDiff);
    // The "message" field: Text, then the current-music line when there is one.
    static std::string Message(const TPost& entry);

protected:
    void Execute() override;

private:
    // Publishes one entry; raises the text to show on failure.
    void Publish(const TPost& entry, const std::string& login, const std::string& password, std::int32_t timeDiff);

    TMyParams& Params;
    TPostList& Posts;
};
