#pragma once

#include "core/workers/sendjob.h"

#include <string>

class TKMailBox;
class TMyParams;
class TRequest;
struct TLetter;

// Sends the letters of Outbox with "kmailsend", one exchange per letter: the one
// letter given, or every letter of Outbox in folder order (saved-only letters
// too). An accepted letter moves to Sent marked read and its mark in sending.bin
// turns accepted before the next letter goes out; the first failure stops the
// run with one message box and leaves the letter in Outbox. kmail.bin is saved
// once, at the end of every run, and only then do the accepted marks go (a
// failed save keeps them for the next login). MSG_MAIL_CHANGED is posted after
// every letter handled.
//
// Before its request is written a letter is marked in sending.bin (TSendMarks);
// a refusal clears the mark. When the
// request went out but no verdict came back, the letter stays in Outbox with its
// mark, the user is told once, and the run stops. A marked letter goes out again
// only when ConfirmResend says so.
//
// The store, the marks and the settings are touched only on the main thread
// (through Synchronize): the letter is marked and copied there, the exchange and
// the writing of the files run on the worker, and the result is applied there.
class TKMSendThread : public TSendJob {
public:
    // letter null sends every letter of Outbox; otherwise only that letter, found by
    // identity (a letter that has left Outbox matches nothing). The caller sets
    // box.Busy before starting the thread; the objects must outlive the thread.
    TKMSendThread(Host& host, TMyParams& params, TKMailBox& box, TSendMarks& marks, const TLetter* letter,
                  TConnectionSettings connection);

    // Compared with the letters of Outbox, never read through.
    const TLetter* Letter;

    // The "time" field: the letter's Time as "d-m-yyyy-h-n", local time unchanged.
    static std::string SendTime(double time);
    // The mark that knows a letter of Outbox again.
    static TSendMark MarkOf(const TLetter& letter);
    // "Письмо «T» для L", for the messages about it.
    static std::string NameOf(const TLetter& letter);
    // A login's settling of an accepted mark that a run left: moves to Sent
    // (read) the letters of Outbox the mark knows beyond its Left, which the
    // service took while kmail.bin kept them in Outbox. True when any moved.
    static bool SettleAccepted(TKMailBox& box, const TSendMark& mark);

protected:
    void Execute() override;
    void PruneMarks() override;

private:
    // Raises the text to show when the letter cannot be sent as it is.
    static void CheckLetter(const TLetter& letter);
    // How many letters of Outbox the mark knows. Main thread.
    int CountInOutbox(const TSendMark& mark) const;
    // Sends one letter; failure holds the text to show unless it was accepted.
    TOutcome SendLetter(const TLetter& letter, const std::string& login, const std::string& password,
                        std::string& failure);
    TMyParams& Params;
    TKMailBox& Box;
};
