#include "core/news/checkthread.h"

#include "core/entries/sendthread.h"
#include "core/error.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/net/tagindex.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "core/text/wipe.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <sys/stat.h>

std::uint8_t CheckKinds(const TMyParams& params) {
    return static_cast<std::uint8_t>((params.CheckComments ? ckComments : 0) | (params.CheckKMail ? ckKMail : 0) |
                                     (params.CheckFriends ? ckFriends : 0));
}

namespace {

// Gatherings of the mailbox's Ids begun again before the check stops trying
// and takes them all in its last call.
constexpr int kMaxRestarts = 3;

TComment ReadComment(std::string_view post) {
    TComment comment;
    comment.PostText = Digest(ReadTag(post, "posttext"), 300);
    comment.CommentText = Digest(ReadTag(post, "commenttext"), 500);
    comment.Url = ReadTag(post, "url");
    comment.CommentDate = ReadTag(post, "commentdate");
    comment.CommentTime = ReadTag(post, "commenttime");
    comment.UserName = ReadTag(post, "username");
    return comment;
}

} // namespace

TCheckReply ParseCheckReply(std::string_view body, const std::string& login) {
    TCheckReply result;
    std::string_view comments;
    std::string_view kmail;
    {
        // Gone before the lists' own indexes are made: one index at a time.
        const TTagIndex sections(body);
        comments = sections.View("comments");
        kmail = sections.View("kmail");
        result.FriendTotals = sections.Read("friends");
    }

    if (!comments.empty()) {
        const TNumberedItems posts = ReadNumberedItems(comments, "post", sizeof(TComment));
        result.Comments.reserve(posts.Items.size());
        for (const std::string_view post : posts.Items)
            result.Comments.push_back(ReadComment(post));
        if (posts.OverBudget) {
            result.Failure = DamagedReply();
            result.FriendTotals.clear();
            return result;
        }
    }

    if (!kmail.empty()) {
        const TNumberedItems messages = ReadNumberedItems(kmail, "message", sizeof(TLetter));
        result.Letters.reserve(messages.Items.size());
        for (const std::string_view message : messages.Items) {
            TLetter letter;
            letter.Id = TagToInt(ReadTag(message, "id"));
            letter.Title = ReadTag(message, "title");
            letter.Text = ReadTag(message, "text");
            const std::string timestr = ReadTag(message, "timestr");
            TDateTime sent = 0;
            if (!ParseTimestr(timestr, sent)) {
                result.Failure = Cp("Неверная дата и время: ") + timestr;
                result.FriendTotals.clear();
                return result;
            }
            letter.TimeSent = sent;
            letter.To = login;
            letter.From = ReadTag(message, "from");
            letter.Read = 0;
            result.Letters.push_back(std::move(letter));
        }
        if (messages.OverBudget) {
            result.Failure = DamagedReply();
            result.FriendTotals.clear();
            return result;
        }
    }
    return result;
}

int ApplyComments(TCommentList& list, const TCheckReply& reply) {
    int added = 0;
    for (const TComment& comment : reply.Comments)
        added += list.Add(comment) ? 1 : 0;
    return added;
}

std::vector<std::int32_t> LetterIds(const TKMailBox& box) {
    // Letters written here have Id 0 and never count.
    std::vector<std::int32_t> ids;
    ids.reserve(
        static_cast<std::size_t>(box.Inbox.Count() + box.Outbox.Count() + box.Sent.Count() + box.Deleted.Count()));
    for (const TLetterList* folder : {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted})
        for (int i = 0; i < folder->Count(); ++i)
            if (const std::int32_t id = (*folder)[i]->Id)
                ids.push_back(id);
    return ids;
}

std::vector<std::size_t> FreshLetters(const TCheckReply& reply, std::vector<std::int32_t> known) {
    std::sort(known.begin(), known.end());
    std::vector<std::int32_t> seen; // of this reply
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < reply.Letters.size(); ++i) {
        const std::int32_t id = reply.Letters[i].Id;
        if (id != 0) {
            if (std::binary_search(known.begin(), known.end(), id))
                continue;
            const auto at = std::lower_bound(seen.begin(), seen.end(), id);
            if (at != seen.end() && *at == id)
                continue;
            seen.insert(at, id);
        }
        fresh.push_back(i);
    }
    return fresh;
}

TLetterIds::TLetterIds(const TKMailBox& box)
    : Folders{&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted} {}

void TLetterIds::Restart() {
    Ids.clear();
    for (std::size_t f = 0; f < Folders.size(); ++f) {
        Generations[f] = Folders[f]->Generation();
        Done[f] = 0;
    }
    Started = true;
}

bool TLetterIds::Complete() const {
    if (!Started)
        return false;
    for (std::size_t f = 0; f < Folders.size(); ++f)
        if (Generations[f] != Folders[f]->Generation())
            return false;
    return true;
}

bool TLetterIds::Gather(int count) {
    if (!Complete()) {
        if (Started && ++Restarts > kMaxRestarts)
            return true;
        Restart();
    }
    for (std::size_t f = 0; f < Folders.size(); ++f) {
        const TLetterList& folder = *Folders[f];
        for (; Done[f] < folder.Count() && count > 0; ++Done[f], --count)
            if (const std::int32_t id = folder[Done[f]]->Id)
                Ids.push_back(id);
        if (Done[f] < folder.Count())
            return false;
    }
    return true;
}

std::vector<std::int32_t> TLetterIds::Sorted() const {
    std::vector<std::int32_t> sorted = Ids;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::vector<std::size_t> TLetterIds::WithoutJoined(const TCheckReply& reply,
                                                   const std::vector<std::size_t>& fresh) const {
    std::vector<std::int32_t> joined;
    for (std::size_t f = 0; f < Folders.size(); ++f)
        for (int i = Done[f]; i < Folders[f]->Count(); ++i)
            if (const std::int32_t id = (*Folders[f])[i]->Id)
                joined.push_back(id);
    if (joined.empty())
        return fresh;
    std::sort(joined.begin(), joined.end());
    std::vector<std::size_t> left;
    for (const std::size_t i : fresh)
        if (!std::binary_search(joined.begin(), joined.end(), reply.Letters[i].Id))
            left.push_back(i);
    return left;
}

int AddLetters(TKMailBox& box, const TCheckReply& reply, const std::vector<std::size_t>& fresh, bool addContacts) {
    for (const std::size_t i : fresh) {
        const TLetter& letter = reply.Letters[i];
        box.Inbox.Add(letter);
        if (addContacts)
            box.Contacts.Add(letter.From);
    }
    return static_cast<int>(fresh.size());
}

int ApplyLetters(TKMailBox& box, const TCheckReply& reply, bool addContacts) {
    // A letter whose confirmation got lost comes again with the same Id; it is
    // stored once (wherever the user has put it since) and confirmed again.
    return AddLetters(box, reply, FreshLetters(reply, LetterIds(box)), addContacts);
}

void ApplyFriendTotals(TFriendList& friends, const TTagIndex& totals) {
    for (TFriend& item : friends.Items) {
        const std::int32_t total = TagToInt(totals.View("posts" + std::to_string(item.Id)));
        if (item.Posts < total) {
            // Counted wide: a negative Posts from a damaged file must not overflow.
            const std::int64_t fresh = std::int64_t{total} - item.Posts;
            item.NewPosts =
                static_cast<std::int32_t>(std::min<std::int64_t>(fresh, std::numeric_limits<std::int32_t>::max()));
        }
    }
}

std::string ReceivedIdList(const std::vector<TLetter>& letters) {
    std::string ids;
    for (const TLetter& letter : letters)
        ids += std::to_string(letter.Id) + ",";
    return ids + "0";
}

TCheckThread::TCheckThread(Host& host, TMyParams& params, TCommentList& comments, TKMailBox& box, std::uint8_t kinds,
                           TConnectionSettings connection)
    : THTTPRequest(host, std::move(connection))
    , Kinds(kinds)
    , Params(params)
    , Comments(comments)
    , Box(box) {}

void TCheckThread::Execute() {
    Failure.clear();
    NewLetters.clear();
    Refusal.clear();
    try {
        Run();
    } catch (const std::exception& e) {
        Failure = e.what();
    } catch (...) {
        Failure = "Unknown error";
    }
    ReleaseBuffer();
}

void TCheckThread::Run() {
    Settings settings;
    const WipeOnExit wipePassword(settings.Password);
    Synchronize([&] {
        settings.Login = Params.Login;
        settings.Password = Params.Password;
        settings.DeleteFromServer = Params.KMDeleteFromServer;
        settings.AutoAddContact = Params.KMAutoAddContact;
        // The kept comments stay; only what this check adds is news.
        Comments.ForgetNew();
    });

    std::string body;
    {
        TRequest request(Connection);
        request.AddField(ftText, "action", "checkmessages");
        request.AddField(ftText, "login", settings.Login);
        request.AddField(ftText, "password", settings.Password);
        if (Kinds & ckComments)
            request.AddField(ftText, "checkcomments", "1");
        if (Kinds & ckKMail)
            request.AddField(ftText, "checkkmail", "1");
        if (Kinds & ckFriends)
            request.AddField(ftText, "checkfriends", "1");
        request.Build();
        Exchange(request);
        body = ReadTag(Reply(), "body");
        // A refusal (a wrong password) comes as an error element instead of a
        // body; only a reply without either means nothing new.
        if (body.empty())
            Refusal = ReadTag(Reply(), "error");
        ReleaseBuffer();
    }
    if (!Refusal.empty()) {
        Failure = Refusal;
        return;
    }
    if (body.empty())
        return;

    const TCheckReply reply = ParseCheckReply(body, settings.Login);

    if (!reply.Comments.empty()) {
        // The service has marked these reported: they are on disk before the
        // check ends. The main thread only copies the list; the worker writes it.
        // A failed write leaves them in memory for the save at logout.
        TCommentsSnapshot saved;
        bool added = false;
        Synchronize([&] {
            added = ApplyComments(Comments, reply) > 0;
            if (added)
                saved = Comments.TakeSnapshot();
        });
        if (added) {
            try {
                saved.Write();
            } catch (const Exception& e) {
                Failure = e.what();
            }
        }
    }
    // The letters reach the disk before the service is told it may delete them:
    // a crash between the two must not lose a letter. A failed save stops here,
    // unconfirmed, so the service keeps them. The main thread only takes the
    // file's bytes; writing them is the worker's, so a large mailbox does not
    // freeze the window.
    if (!reply.Letters.empty()) {
        if (ReadMailBox)
            Synchronize(ReadMailBox);
        // The window waits for nothing that grows faster than the mailbox, nor for
        // a whole copy of it at once: Inbox's bytes go into the snapshot and the
        // Ids of the mailbox are gathered a slice per call, the letters already
        // there are sorted out here, and the last call adds the new letters and
        // copies only what the snapshot does not hold yet.
        struct stat file {};
        const std::size_t onDisk =
            ::stat(Box.FileName.c_str(), &file) == 0 ? static_cast<std::size_t>(file.st_size) : 0;
        std::size_t fresh = 0;
        for (const TLetter& letter : reply.Letters)
            fresh += LetterRecordBytes(letter) + 4 + letter.From.size(); // and a new contact
        // The file as last saved is the size to expect; a store that grew past
        // the slack since is measured and copied on the main thread at the end.
        TKMailSnapshot saved;
        saved.Prepare(onDisk + fresh + kSnapshotSlack + onDisk / 64);
        for (bool filled = false; !filled && !Terminated();)
            SynchronizeSlice([&] { filled = Box.FillInbox(saved, kInboxFillSlice); });
        TLetterIds known(Box);
        for (bool gathered = false; !gathered && !Terminated();)
            SynchronizeSlice([&] { gathered = known.Gather(kInboxFillSlice); });
        const std::vector<std::size_t> candidates = FreshLetters(reply, known.Sorted());
        Synchronize([&] {
            // Letters may have moved meanwhile; then (rarely) every Id is taken again.
            const std::vector<std::size_t> chosen =
                known.Complete() ? known.WithoutJoined(reply, candidates) : FreshLetters(reply, LetterIds(Box));
            const int added = AddLetters(Box, reply, chosen, settings.AutoAddContact);
            for (int i = Box.Inbox.Count() - added; i < Box.Inbox.Count(); ++i)
                NewLetters.push_back({Box.Inbox[i]->From, Box.Inbox[i]->Title});
            Box.TakeSnapshot(saved);
        });
        saved.Write();
    }

    // Letters put into the inbox before a failure are not confirmed: the service
    // reports them again, rather than losing them.
    if (!reply.Failure.empty()) {
        Failure = reply.Failure;
        return;
    }

    if (!reply.Letters.empty())
        ConfirmReceived(settings, reply.Letters);

    if (!reply.FriendTotals.empty()) {
        const TTagIndex totals(reply.FriendTotals);
        Synchronize([&] {
            ApplyFriendTotals(Params.Friends, totals);
            Params.Friends.SortByNew();
        });
    }
}

void TCheckThread::ConfirmReceived(const Settings& settings, const std::vector<TLetter>& letters) {
    TRequest request(Connection);
    request.AddField(ftText, "action", "kmdoreceived");
    if (settings.DeleteFromServer)
        request.AddField(ftText, "dodelete", "1");
    request.AddField(ftText, "login", settings.Login);
    request.AddField(ftText, "password", settings.Password);
    request.AddField(ftText, "idlist", ReceivedIdList(letters));
    request.Build();
    // The reply says nothing the check uses.
    Exchange(request);
    ReleaseBuffer();
}

void TCheckThread::StartWork() {
    if (ActivityBar)
        ActivityBar->SetPosition(0);
    THTTPRequest::StartWork();
}
