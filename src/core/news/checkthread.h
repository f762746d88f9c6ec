#pragma once

#include "core/mail/kmail.h"
#include "core/net/http.h"
#include "core/news/commentlist.h"
#include "core/news/notify.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TFriendList;
class TMyParams;
class TTagIndex;

// What a news check asks for: a bit set.
enum TCheckKind : std::uint8_t { ckComments = 1 << 0, ckFriends = 1 << 1, ckKMail = 1 << 2 };

// The kinds the settings ask a check for (CheckComments, CheckKMail, CheckFriends).
std::uint8_t CheckKinds(const TMyParams& params);

// The news of one "checkmessages" body, read in the order the check applies it.
struct TCheckReply {
    std::vector<TComment> Comments; // in reply order
    std::vector<TLetter> Letters;   // in reply order, To set to the user's login
    std::string FriendTotals;       // the value of the friends element; empty when none
    // Empty when the whole body was read. Otherwise reading stopped at that point
    // (a timestr that is no date, a count the reply cannot hold): what came before
    // is kept, the rest (friend totals included) is empty.
    std::string Failure;
};

// Reads the body of a "checkmessages" reply as ReadTag would, in time linear in its size.
TCheckReply ParseCheckReply(std::string_view body, const std::string& login);

// Appends the reply's comments to the list, in reply order, each comment the list
// does not keep yet; returns how many were added.
int ApplyComments(TCommentList& list, const TCheckReply& reply);
// Appends the reply's letters to Inbox, in reply order, and their senders to
// Contacts when addContacts is on. A letter whose Id (other than 0) is already
// in one of the folders is skipped: the service sends a letter again until its
// receipt is confirmed. Returns how many letters were added (at the end of Inbox).
int ApplyLetters(TKMailBox& box, const TCheckReply& reply, bool addContacts);
// The same in three steps, so that the window waits for none of them long: the
// Ids of the mailbox are copied on the main thread (one pass, no hashing), the
// reply's letters are sorted out against them on the worker, and the new ones
// are added on the main thread again.
// Every Id other than 0 of the mailbox's four folders, in no particular order.
std::vector<std::int32_t> LetterIds(const TKMailBox& box);
// The positions in reply.Letters of the letters to add: an Id of 0, or one that
// is neither in known nor earlier in the reply.
std::vector<std::size_t> FreshLetters(const TCheckReply& reply, std::vector<std::int32_t> known);
int AddLetters(TKMailBox& box, const TCheckReply& reply, const std::vector<std::size_t>& fresh, bool addContacts);

// The Ids of the mailbox gathered a slice per synchronized call, so that no call
// walks the whole mailbox. Letters join a folder only at its end, and one that
// leaves it changes its Generation: while no folder's Generation has changed,
// the Ids gathered and those of the letters that joined since are all of them.
// Gather, Complete and WithoutJoined run on the main thread, Sorted between.
class TLetterIds {
public:
    explicit TLetterIds(const TKMailBox& box);
    // Gathers up to count more letters (from the start again when a letter has
    // left a folder); true once every folder is done, or when letters kept
    // moving through a few restarts (then Complete is false).
    bool Gather(int count);
    // No letter has left a folder since the gathering began.
    bool Complete() const;
    // The Ids gathered, sorted, for FreshLetters.
    std::vector<std::int32_t> Sorted() const;
    // fresh without the letters whose Id joined a folder after it was gathered.
    std::vector<std::size_t> WithoutJoined(const TCheckReply& reply, const std::vector<std::size_t>& fresh) const;

private:
    void Restart();

    std::array<const TLetterList*, 4> Folders;
    std::array<std::uint64_t, 4> Generations{};
    std::array<int, 4> Done{};
    std::vector<std::int32_t> Ids;
    bool Started = false;
    int Restarts = 0;
};

// Raises the new-entry counters of friends whose total in totals (the friends
// element of a reply) is above their Posts; other counters stay. Does not sort.
void ApplyFriendTotals(TFriendList& friends, const TTagIndex& totals);

// The "idlist" of "kmdoreceived": every id followed by a comma, then "0".
std::string ReceivedIdList(const std::vector<TLetter>& letters);

// The news check: one "checkmessages" exchange, then "kmdoreceived" for the
// letters it brought. Adds the new comments to the kept list and writes its file,
// adds letters to Inbox (and their senders to Contacts when the user wants that)
// and raises the friends' counters.
// Any failure ends the run silently; what was applied before stays.
//
// The settings, the inbox, the contacts and the friends are touched only on the
// main thread (through Synchronize): the login and options are copied there, the
// exchanges run on the worker, and each section's result is applied there again.
class TCheckThread : public THTTPRequest {
public:
    // kinds: TCheckKind bits, possibly none. The objects must outlive the thread.
    TCheckThread(Host& host, TMyParams& params, TCommentList& comments, TKMailBox& box, std::uint8_t kinds,
                 TConnectionSettings connection);

    std::uint8_t Kinds;
    // Why the last run ended early, or that the comments it brought could not be
    // written; empty when neither. Read it after the thread has finished.
    std::string Failure;
    // The service's own "error" text when it refused the check (a wrong login or
    // password); then also in Failure. The front ends tell the user this one.
    std::string Refusal;
    // The sender and title of each letter the last run added to Inbox, so that the
    // window can tell what is new without walking the mailbox.
    std::vector<TFreshNews::Item> NewLetters;
    // When set, runs on the main thread before the letters a check brought are
    // applied: quorvel-cli reads kmail.bin only then. What it raises ends the
    // run as a failure, with nothing confirmed.
    std::function<void()> ReadMailBox;

protected:
    // The news check starts its bar from 0 before showing it.
    void StartWork() override;
    void Execute() override;

private:
    struct Settings {
        std::string Login;
        std::string Password;
        bool DeleteFromServer = false;
        bool AutoAddContact = false;
    };

    void Run();
    void ConfirmReceived(const Settings& settings, const std::vector<TLetter>& letters);

    TMyParams& Params;
    TCommentList& Comments;
    TKMailBox& Box;
};
