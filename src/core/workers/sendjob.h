#pragma once

#include "core/net/http.h"
#include "core/workers/sendmarks.h"

#include <functional>
#include <string>
#include <vector>

// A job that sends items the service stores (letters, entries), one at a time,
// each marked in sending.bin before its request goes out: the marks' side of the
// publishing and the sending runs. Marks are changed on the main thread
// (Synchronize) and written on the job's own thread.
class TSendJob : public THTTPRequest {
public:
    TSendJob(Host& host, TConnectionSettings connection, TSendMarks& marks);

    // Asked on the main thread before a marked item is sent again; unset refuses.
    TConfirmResend ConfirmResend;

protected:
    // Drops the marks of the job's kind whose item is no longer stored. Main thread.
    virtual void PruneMarks() = 0;

    // One item: check raises what makes it unfit to send; then it is marked on
    // disk and send runs. Refused when either raises or the mark cannot be
    // written (nothing was sent then). failure holds the text to show unless it
    // was accepted; markWritten tells whether the mark reached the disk.
    TOutcome SendMarked(const TSendMark& mark, const std::function<void()>& check,
                        const std::function<TOutcome(std::string&)>& send, std::string& failure, bool& markWritten);
    // Whether a marked item may go out again (ConfirmResend, on the main thread).
    bool MayResend(const TResendQuery& query);
    // Marks the item on disk; raises the write error, and then nothing may be sent.
    void MarkSending(const TSendMark& mark);
    // The outcome is confirmed and recorded: the mark goes. A failed write leaves
    // it on disk, on the safe side (the item is asked about).
    void ClearMark(const TSendMark& mark);
    // The store's save covering these accepted marks reached the disk: they go.
    // A failed write leaves them, and the next login settles them again.
    void ClearAccepted(const std::vector<TSendMark>& covered);
    // Main thread: prunes and takes the marks' bytes.
    TSendMarksSnapshot TakeMarks();
    // Worker: a failed write leaves the older file, which errs on the safe side.
    static void WriteMarks(const TSendMarksSnapshot& marks);
    // Tells the user once that the service may have the item, and stops the run.
    void ReportUnknown(const TResendQuery& query);
    // Shows a failure and stops the run.
    void ReportFailure(const std::string& text);
    // After the outcome was applied: an unknown one is told and keeps the mark;
    // a refusal clears it (when it was written) and is shown. An accepted item's
    // mark was turned accepted with the move and stays until the run's save.
    void Settle(TOutcome outcome, const TSendMark& mark, bool markWritten, const TResendQuery& query,
                const std::string& failure);

    TSendMarks& Marks;
};
