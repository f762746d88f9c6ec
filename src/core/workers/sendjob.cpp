/*
 * Keeps the on-disk send marks in step with each item a job sends. Marks are changed and
 * snapshotted inside Synchronize on the main thread, and each snapshot is written afterwards on
 * the worker, outside the lock. SendMarked writes the mark before sending, and Settle then decides
 * whether it stays or goes.
 */
#include "core/workers/sendjob.h"

#include "core/text/cp1251.h"

#include <exception>

TSendJob::TSendJob(Host& host, TConnectionSettings connection, TSendMarks& marks)
    : THTTPRequest(host, std::move(connection))
    , Marks(marks) {}

TSendMarksSnapshot TSendJob::TakeMarks() {
    PruneMarks();
    return Marks.TakeSnapshot();
}

THTTPRequest::TOutcome TSendJob::SendMarked(const TSendMark& mark, const std::function<void()>& check,
                                            const std::function<TOutcome(std::string&)>& send, std::string& failure,
                                            bool& markWritten) {
    TOutcome outcome = TOutcome::Refused;
    markWritten = false;
    try {
        // check runs first, so an unfit item is never marked. If the mark write fails, markWritten
        // stays false and the outcome stays Refused, with nothing sent.
        check();
        MarkSending(mark);
        markWritten = true;
        outcome = send(failure);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Runs on every path, including after a caught exception.
    ReleaseBuffer();
    return outcome;
}

bool TSendJob::MayResend(const TResendQuery& query) {
    bool resend = false;
    // An unset ConfirmResend answers no.
    Synchronize([&] { resend = ConfirmResend && ConfirmResend(query); });
    return resend;
}

void TSendJob::MarkSending(const TSendMark& mark) {
    TSendMarksSnapshot marks;
    Synchronize([&] {
        Marks.Add(mark);
        marks = TakeMarks();
    });
    // Written outside the lock and not caught here, so a write error reaches SendMarked before
    // send can run.
    marks.Write();
}

void TSendJob::ClearMark(const TSendMark& mark) {
    TSendMarksSnapshot marks;
    Synchronize([&] {
        Marks.Remove(mark);
        marks = TakeMarks();
    });
    // A failed write is swallowed, leaving the mark on disk so the item is asked about later.
    WriteMarks(marks);
}

void TSendJob::ClearAccepted(const std::vector<TSendMark>& covered) {
    if (covered.empty())
        return;
    TSendMarksSnapshot marks;
    Synchronize([&] {
        Marks.RemoveAccepted(covered);
        marks = TakeMarks();
    });
    WriteMarks(marks);
}

void TSendJob::WriteMarks(const TSendMarksSnapshot& marks) {
    try {
        marks.Write();
    } catch (const std::exception&) {
        // The marks left on disk err on the safe side.
    }
}

void TSendJob::ReportUnknown(const TResendQuery& query) {
    ReportFailure(UnknownOutcomeText(query));
}

void TSendJob::ReportFailure(const std::string& text) {
    GetHost().MessageBox(text, Cp("Ошибка"), miError);
    Terminate();
}

void TSendJob::Settle(TOutcome outcome, const TSendMark& mark, bool markWritten, const TResendQuery& query,
                      const std::string& failure) {
    // An unknown outcome keeps its mark and stops the run. Any outcome other than Unknown or
    // Refused leaves the mark untouched.
    if (outcome == TOutcome::Unknown) {
        ReportUnknown(query);
        return;
    }
    if (outcome != TOutcome::Refused)
        return;
    if (markWritten)
        ClearMark(mark);
    ReportFailure(failure);
}
