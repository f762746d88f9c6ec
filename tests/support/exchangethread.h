#pragma once

#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/http.h"
#include "core/net/request.h"
#include "core/workers/host.h"

#include <chrono>
#include <string>
#include <utility>

// One exchange of request on its own thread, with what it left: the reply or the
// error, whether the buffer was freed on failure, the hooks' calls and the time.
class ExchangeThread : public THTTPRequest {
public:
    ExchangeThread(Host& host, TRequest& request, TConnectionSettings connection = TConnectionSettings::Direct())
        : THTTPRequest(host, std::move(connection))
        , Request(request) {}
    ~ExchangeThread() override { WaitFor(); }

    void Run() {
        const auto start = std::chrono::steady_clock::now();
        Resume();
        WaitFor();
        Took = std::chrono::steady_clock::now() - start;
    }

    std::string ReplyText;
    std::string Error;
    bool BufferNullAfterFailure = false;
    int Started = 0;
    int Finished = 0;
    std::chrono::steady_clock::duration Took{};

protected:
    void Execute() override {
        try {
            Exchange(Request);
            ReplyText = std::string(Reply());
            ReleaseBuffer();
        } catch (const Exception& e) {
            Error = e.what();
            BufferNullAfterFailure = Buffer == nullptr;
        }
    }
    void StartWork() override {
        THTTPRequest::StartWork();
        ++Started;
    }
    void FinishWork() override {
        THTTPRequest::FinishWork();
        ++Finished;
    }

private:
    TRequest& Request;
};
