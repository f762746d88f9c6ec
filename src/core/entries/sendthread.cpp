#include "core/entries/sendthread.h"

#include "core/entries/post.h"
#include "core/error.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "core/text/pathtext.h"
#include "core/text/wipe.h"

#include <exception>

namespace {

// Entries copied per main-thread call of the run's final snapshot: about a
// millisecond's worth of ordinary entries.
constexpr int kPostSnapshotSlice = 1000;

const std::string& AttachmentLimitKb() {
    static const std::string text = std::to_string(TPostList::MaxAttachmentSize / 1000);
    return text;
}

} // namespace

TSendThread::TSendThread(Host& host, TMyParams& params, TPostList& posts, TSendMarks& marks, std::int32_t postId,
                         TConnectionSettings connection)
    : TSendJob(host, std::move(connection), marks)
    , PostId(postId)
    , Params(params)
    , Posts(posts) {}

std::string TSendThread::SendTime(double time, std::int32_t timeDiff) {
    return FormatDateTime("d-m-yyyy-h-n", time - timeDiff / 24.0);
}

std::string TSendThread::Message(const TPost& entry) {
    if (entry.CurrentMusic.empty())
        return entry.Text;
    return entry.Text + "\r\n\r\n[I]Current music: [B]" + entry.CurrentMusic + "[/B][/I]";
}

std::string TSendThread::NameOf(const TPost& entry) {
    std::string name = Cp("Запись ") + std::to_string(entry.Id);
    if (!entry.Title.empty())
        name += Cp(" «") + entry.Title + Cp("»");
    return name;
}

bool TSendThread::SettleAccepted(TPostList& posts, const TSendMark& mark) {
    const auto found = posts.Find(mark.PostId);
    if (found == posts.end())
        return false;
    posts.Erase(found);
    return true;
}

void TSendThread::CheckEntry(const TPost& entry) {
    if (entry.Text.empty())
        throw Exception(Cp("Текст записи пустой"));
    if (entry.AttachFile && !TPostList::CheckAttachment(entry.AttachName))
        throw Exception(Cp("Вложенный файл '") + PathToText(entry.AttachName) +
                        Cp("' не существует или его размер превышат предельный размер в ") + AttachmentLimitKb() +
                        Cp(" кб"));
}

THTTPRequest::TOutcome TSendThread::Publish(const TPost& entry, const std::string& login, const std::string& password,
                                            std::int32_t timeDiff, std::string& failure) {
    TRequest request(Connection);
    request.AddField(ftText, "action", "dopost");
    request.AddField(ftText, "login", login);
    request.AddField(ftText, "password", password);
    request.AddField(ftText, "title", entry.Title);
    request.AddField(ftText, "message", Message(entry));
    request.AddField(ftText, "privatepost", entry.Private ? "1" : "0");
    request.AddField(ftText, "time", SendTime(entry.Time, timeDiff));
    request.AddField(ftText, "nocomment", entry.NoComments ? "1" : "0");
    if (entry.AttachFile)
        request.AddField(ftFile, "attachment", entry.AttachName);
    request.Build();
    return ExchangeCommand(request, failure);
}

void TSendThread::PruneMarks() {
    Marks.Prune(TSendMark::smEntry, [&](const TSendMark& mark) { return Posts.Find(mark.PostId) != Posts.end(); });
}

void TSendThread::Execute() {
    std::list<TPost>::iterator position;
    std::list<TPost>::iterator end;
    std::size_t bytes = 0;
    Synchronize([&] {
        Posts.Busy = true;
        position = Posts.begin();
        end = Posts.end();
        bytes = Posts.SnapshotBytes();
    });
    // Made ready here, and reused from one published entry to the next, so the
    // main thread only copies.
    TPostSnapshot saved;
    saved.Prepare(bytes);
    int published = 0;

    while (!Terminated() && !Aborted()) {
        // Pick the next entry to send, mark it and copy what the request needs.
        TPost entry;
        std::string login;
        std::string password;
        const WipeOnExit wipePassword(password);
        std::int32_t timeDiff = 0;
        bool found = false;
        bool marked = false;
        Synchronize([&] {
            for (; position != end; ++position) {
                if (PostId != 0 && position->Id != PostId)
                    continue;
                if (position->NotSend)
                    continue;
                position->Sending = true;
                entry = *position;
                marked = Marks.Has(TSendMark::Entry(entry.Id));
                login = Params.Login;
                password = Params.Password;
                timeDiff = Params.TimeDiff;
                found = true;
                break;
            }
        });
        if (!found)
            break;
        GetHost().Post(MSG_POSTS_CHANGED, 0);
        const TSendMark mark = TSendMark::Entry(entry.Id);
        const TResendQuery query{false, NameOf(entry)};

        if (marked && !MayResend(query)) {
            Synchronize([&] {
                position->Sending = false;
                ++position;
            });
            continue;
        }

        std::string failure;
        bool markWritten = false;
        const TOutcome outcome = SendMarked(
            mark, [&] { CheckEntry(entry); },
            [&](std::string& text) { return Publish(entry, login, password, timeDiff, text); }, failure, markWritten);

        if (outcome == TOutcome::Accepted) {
            TSendMarksSnapshot marks;
            Synchronize([&] {
                const auto gone = position++;
                Posts.Erase(gone);
                Marks.Accept(mark);
                marks = TakeMarks();
            });
            ++published;
            // user.bin is written once, at the end of the run; until then the
            // accepted mark keeps the entry from going out again.
            WriteMarks(marks);
        } else {
            Synchronize([&] {
                position->Sending = false;
                // A mark that never reached the disk goes (one from an earlier run stays).
                if (!markWritten && !marked)
                    Marks.Remove(mark);
            });
        }
        Settle(outcome, mark, markWritten, query, failure);
    }

    if (published == 0) {
        // Nothing left the list: user.bin stays as it is.
        Synchronize([&] { Posts.Busy = false; });
        return;
    }
    // One save for the whole run, whatever ended it, taken in slices while the
    // run still keeps the list to itself.
    std::vector<TSendMark> covered;
    for (bool whole = false; !whole;)
        SynchronizeSlice([&] {
            whole = Posts.TakeSnapshotSlice(saved, kPostSnapshotSlice);
            if (whole) {
                covered = Marks.AcceptedMarks();
                Posts.Busy = false;
            }
        });
    try {
        saved.Write();
    } catch (const std::exception& e) {
        // The entries the service took stay out of the list in memory and their
        // accepted marks on disk: the next login takes them out of user.bin.
        ReportFailure(Cp("Запись опубликована, но список неотправленных записей не удалось сохранить:") + "\r\n" +
                      e.what());
        return;
    }
    ClearAccepted(covered);
}
