#include "core/mail/kmsendthread.h"

#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "core/text/wipe.h"

#include <algorithm>
#include <exception>
#include <vector>

TKMSendThread::TKMSendThread(Host& host, TMyParams& params, TKMailBox& box, TSendMarks& marks, const TLetter* letter,
                             TConnectionSettings connection)
    : TSendJob(host, std::move(connection), marks)
    , Letter(letter)
    , Params(params)
    , Box(box) {}

std::string TKMSendThread::SendTime(double time) {
    return FormatDateTime("d-m-yyyy-h-n", time);
}

TSendMark TKMSendThread::MarkOf(const TLetter& letter) {
    return TSendMark::Letter(letter.Time, letter.To, letter.Title, letter.Text);
}

std::string TKMSendThread::NameOf(const TLetter& letter) {
    return Cp("Письмо «") + letter.Title + Cp("» для ") + letter.To;
}

void TKMSendThread::CheckLetter(const TLetter& letter) {
    // Checked before anything is sent, so such a letter never reaches the server.
    if (letter.To.empty())
        throw Exception(Cp("Не указан получатель"));
    if (letter.Title.empty())
        throw Exception(Cp("Не указана тема письма"));
    if (letter.Text.empty())
        throw Exception(Cp("Письмо не должно быть пустым"));
}

THTTPRequest::TOutcome TKMSendThread::SendLetter(const TLetter& letter, const std::string& login,
                                                 const std::string& password, std::string& failure) {
    TRequest request(Connection);
    request.AddField(ftText, "action", "kmailsend");
    request.AddField(ftText, "login", login);
    request.AddField(ftText, "password", password);
    request.AddField(ftText, "from", letter.From);
    request.AddField(ftText, "touser", letter.To);
    request.AddField(ftText, "title", letter.Title);
    request.AddField(ftText, "message", letter.Text);
    request.AddField(ftText, "time", SendTime(letter.Time));
    request.Build();
    return ExchangeCommand(request, failure);
}

void TKMSendThread::PruneMarks() {
    Marks.Prune(TSendMark::smLetter, [&](const TSendMark& mark) {
        for (int i = 0; i < Box.Outbox.Count(); ++i)
            if (MarkOf(*Box.Outbox[i]) == mark)
                return true;
        return false;
    });
}

void TKMSendThread::Execute() {
    // The memory of kmail.bin's bytes is made ready here, once, so the main thread
    // only copies into it after each accepted letter.
    std::size_t bytes = 0;
    Synchronize([&] {
        Box.Busy = true;
        bytes = Box.SnapshotBytes();
    });
    TKMailSnapshot saved;
    saved.Prepare(bytes + kSnapshotSlack);
    // Inbox's bytes go in now, a slice per call, so that the save after each
    // letter writes only the folders that changed and no single call stalls the
    // window on a large inbox.
    for (bool filled = false; !filled && !Terminated() && !Aborted();)
        SynchronizeSlice([&] { filled = Box.FillInbox(saved, kInboxFillSlice); });

    int position = 0;
    while (!Terminated() && !Aborted()) {
        // Pick the next letter to send, mark it and copy what the request needs.
        TLetter* handled = nullptr;
        TLetter letter(0.0);
        std::string login;
        std::string password;
        const WipeOnExit wipePassword(password);
        bool marked = false;
        Synchronize([&] {
            for (; position < Box.Outbox.Count(); ++position) {
                TLetter* candidate = Box.Outbox[position];
                if (Letter && Letter != candidate)
                    continue;
                // Sent before kmail.bin holds it, a letter could be lost, or go twice.
                if (candidate->Unsaved)
                    continue;
                candidate->Sending = true;
                handled = candidate;
                letter = *candidate;
                marked = Marks.Has(MarkOf(letter));
                login = Params.Login;
                password = Params.Password;
                break;
            }
        });
        if (!handled)
            break;
        const TSendMark mark = MarkOf(letter);
        const TResendQuery query{true, NameOf(letter)};

        if (marked && !MayResend(query)) {
            Synchronize([&] {
                if (Box.Outbox.IndexOf(handled) >= 0)
                    handled->Sending = false;
                ++position;
            });
            GetHost().Post(MSG_MAIL_CHANGED, 0);
            continue;
        }

        std::string failure;
        bool markWritten = false;
        const TOutcome outcome = SendMarked(
            mark, [&] { CheckLetter(letter); },
            [&](std::string& text) { return SendLetter(letter, login, password, text); }, failure, markWritten);

        if (outcome == TOutcome::Accepted) {
            TSendMarksSnapshot marks;
            Synchronize([&] {
                const int index = Box.Outbox.IndexOf(handled);
                // The copy in Sent keeps the letter as it is in the store now.
                const TLetter& accepted = index >= 0 ? *handled : letter;
                TLetter* sent = Box.Sent[Box.Sent.Add(accepted)];
                if (index >= 0) {
                    Box.Outbox.Remove(handled);
                    // The next letter has moved into the place of the one removed.
                    position = index;
                }
                sent->Read = 1;
                sent->Sending = false;
                Marks.Accept(mark, CountInOutbox(mark));
                marks = TakeMarks();
            });
            GetHost().Post(MSG_MAIL_CHANGED, 0);
            // kmail.bin is written once, at the end of the run; until then the
            // accepted mark keeps the letter from going out again.
            WriteMarks(marks);
        } else {
            Synchronize([&] {
                if (Box.Outbox.IndexOf(handled) >= 0)
                    handled->Sending = false;
                ++position;
                // A mark that never reached the disk goes (one from an earlier run stays).
                if (!markWritten && !marked)
                    Marks.Remove(mark);
            });
            GetHost().Post(MSG_MAIL_CHANGED, 0);
        }
        Settle(outcome, mark, markWritten, query, failure);
    }

    // One save for the whole run, whatever ended it.
    std::vector<TSendMark> covered;
    TakeSnapshotFromWorker(
        Box, saved, [this](const std::function<void()>& call) { SynchronizeSlice(call); },
        [this](const std::function<void()>& call) { Synchronize(call); },
        [&] {
            Box.Busy = false;
            covered = Marks.AcceptedMarks();
        });
    try {
        saved.Write();
    } catch (const std::exception& e) {
        // The letters stay in memory and are written with the next save; the
        // accepted marks stay on disk, and the next login moves them to Sent.
        GetHost().MessageBox(covered.empty() ? std::string(e.what())
                                             : Cp("Письмо отправлено, но папку «Отправленные» не удалось сохранить:") +
                                                   "\r\n" + e.what(),
                             Cp("Ошибка"), miError);
        return;
    }
    ClearAccepted(covered);
}

bool TKMSendThread::SettleAccepted(TKMailBox& box, const TSendMark& mark) {
    std::vector<TLetter*> matching;
    for (int i = 0; i < box.Outbox.Count(); ++i)
        if (MarkOf(*box.Outbox[i]) == mark)
            matching.push_back(box.Outbox[i]);
    // Twins left in Outbox by the run itself are still to be sent.
    const std::size_t left = static_cast<std::size_t>(std::max(mark.Left, 0));
    if (matching.size() <= left)
        return false;
    matching.resize(matching.size() - left);
    for (TLetter* letter : matching) {
        box.Sent[box.Sent.Add(*letter)]->Read = 1;
        box.Outbox.Remove(letter);
    }
    return true;
}

int TKMSendThread::CountInOutbox(const TSendMark& mark) const {
    int count = 0;
    for (int i = 0; i < Box.Outbox.Count(); ++i)
        if (MarkOf(*Box.Outbox[i]) == mark)
            ++count;
    return count;
}
