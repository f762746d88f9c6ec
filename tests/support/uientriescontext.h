#pragma once

#include "core/entries/post.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "core/workers/sendmarks.h"
#include "ui/common/workerrun.h"
#include "ui/entries/entriestab.h"

#include <string>

// The main window as the entries tab sees it: the given store, settings and host,
// logged in while loggedIn says so; the marks live in marksFile.
class TestEntriesContext : public TEntriesContext {
public:
    TestEntriesContext(TPostList& posts, TMyParams& params, Host& host, const bool& loggedIn,
                       const std::string& marksFile)
        : Store(posts)
        , Settings(params)
        , TheHost(host)
        , Logged(loggedIn)
        , Marks(marksFile) {}

    bool LoggedIn() const override { return Logged; }
    TPostList& Posts() override { return Store; }
    TMyParams& Params() override { return Settings; }
    TSendMarks& SendMarks() override { return Marks; }
    Host& MainHost() override { return TheHost; }
    TActivityBar* ActivityBar() override { return nullptr; }
    TWorkerCount& Workers() override { return Count; }

    TWorkerCount Count;

private:
    TPostList& Store;
    TMyParams& Settings;
    Host& TheHost;
    const bool& Logged;
    TSendMarks Marks;
};
