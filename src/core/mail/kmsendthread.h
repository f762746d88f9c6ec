#pragma once

#include "core/net/http.h"

#include <string>

class TKMailBox;
class TMyParams;
struct TLetter;

// Sends the letters of Outbox with "kmailsend", one exchange per letter: the one
// letter given, or every letter of Outbox in folder order (saved-only letters
// too). An accepted letter moves to Sent marked read; the first failure stops the
// run with one message box and leaves the letter in Outbox. The store is saved at
// the end of every run and MSG_MAIL_CHANGED is posted after every letter handled.
//
// The store and the settings are touched only on the main thread (through
// Synchronize): the letter is marked and copied there, the exchange runs on the
// worker, and the result is applied there again.
class TKMSendThread : public THTTPRequest {
public:
    // letter null sends every letter of Outbox; otherwise only that letter, found by
    // identity (a letter that has left Outbox matches nothing). The caller sets
    // box.Busy before starting the thread; the objects must outlive the thread.
    TKMSendThread(Host& host, TMyParams& params, TKMailBox& box, const TLetter* letter, TConnectionSettings connection);

    // Compared with the letters of Outbox, never read through.
    const TLetter* Letter;

    // The "time" field: the letter's Time as "d-m-yyyy-h-n", local time unchanged.
    static std::string SendTime(double time);

protected:
    void Execute() override;

private:
    // Checks and sends one letter; raises the text to show on failure.
    void SendLetter(const TLetter& letter, const std::string& login, const std::string& password);

    TMyParams& Params;
    TKMailBox& Box;
};
