#pragma once

#include "core/text/datetime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SaveOrder;

// An item whose request is on its way to the service, or whose outcome stayed
// unknown: the reply never came after the request was written. It is kept in a
// file of the program's own beside the stores (sending.bin), so kmail.bin and
// user.bin keep their bytes and a kill between the request and the saved outcome
// cannot make the item go out again in silence.
//
// An accepted mark is an item the service took while the store on disk may still
// list it as unsent: a run saves its store once at its end, and the next login
// settles what a kill or a failed save left (core/settings/profile.cpp).
struct TSendMark {
    enum TKind : std::int32_t { smEntry = 1, smLetter = 2 };

    TKind Kind = smEntry;
    bool Accepted = false;
    // An accepted letter: how many letters just like it were still in Outbox
    // after it left, so that an identical twin is never taken for it.
    std::int32_t Left = 0;
    std::int32_t PostId = 0; // an entry: its Id in user.bin
    // A letter written here has no Id: its creation time, recipient, subject and
    // a hash of its text know it again after a reload.
    TDateTime Time = 0;
    std::string To;
    std::string Title;
    std::uint64_t TextHash = 0;

    static TSendMark Entry(std::int32_t postId);
    static TSendMark Letter(TDateTime time, const std::string& to, const std::string& title, const std::string& text);
    // The same item; the state (Accepted, Left) is not compared.
    bool operator==(const TSendMark& other) const;
};

// The bytes of sending.bin as the marks were when taken (on the main thread);
// Write puts them on disk from any thread, never over a newer save's file.
class TSendMarksSnapshot {
public:
    // Raises "Ошибка записи файла" and leaves the old file whole when it cannot be written.
    void Write() const;

private:
    friend class TSendMarks;
    std::string FileName;
    std::string Bytes;
    std::shared_ptr<SaveOrder> Order;
    std::uint64_t Ticket = 0;
};

// The marks of the logged-in user. Main thread only, like the stores; the jobs
// change them inside Synchronize and write a snapshot on their own thread.
class TSendMarks {
public:
    explicit TSendMarks(std::string fileName);
    TSendMarks(const TSendMarks&) = delete;
    TSendMarks& operator=(const TSendMarks&) = delete;

    // A missing file means no marks. A damaged or foreign one (or no regular
    // file) is renamed to its name + ".damaged", kept for a look and never read
    // again, and DamagedMarksText is raised; the marks in memory stay empty.
    void Load();
    // Writes the file (temporary file, fsync, rename, mode 0600); raises
    // "Ошибка записи файла" and leaves the old file whole on failure.
    void Save() const;
    TSendMarksSnapshot TakeSnapshot() const;

    // Whether the item is marked as on its way (not accepted): it may have
    // reached the service, and goes out again only when the user says so.
    bool Has(const TSendMark& mark) const;
    bool Empty() const { return Marks.empty(); }
    int Count() const { return static_cast<int>(Marks.size()); }
    const std::vector<TSendMark>& Items() const { return Marks; }
    // Marks the item as on its way; once, whatever accepted mark it has.
    void Add(const TSendMark& mark);
    // Drops the on-its-way mark of the item; an accepted one stays.
    void Remove(const TSendMark& mark);
    // The service took the item: its on-its-way mark (or a new one) becomes the
    // item's one accepted mark, with left as its Left.
    void Accept(const TSendMark& mark, std::int32_t left = 0);
    // The accepted marks now, for a store save that covers them.
    std::vector<TSendMark> AcceptedMarks() const;
    bool HasAccepted(TSendMark::TKind kind) const;
    // Drops the accepted marks a saved store covers: those given, state and all.
    void RemoveAccepted(const std::vector<TSendMark>& covered);
    // Drops the on-its-way marks of kind whose item is no longer there (present
    // says false). Accepted marks stay: the store on disk may still hold the item.
    void Prune(TSendMark::TKind kind, const std::function<bool(const TSendMark&)>& present);

    std::string FileName;

private:
    std::vector<TSendMark> Marks;
    std::shared_ptr<SaveOrder> Order;
};

// ProgramFolder()/login/sending.bin.
std::string SendMarksPath(const std::string& login);
// The text of a damaged marks file that was set aside, for the user.
std::string DamagedMarksText();

// What a job asks before it sends an item that may have reached the service already.
struct TResendQuery {
    bool Letter = false;
    std::string Name; // "Письмо «T» для L" or "Запись N «T»", windows-1251
};
// True lets the item go out again. Runs on the main thread (inside Synchronize).
using TConfirmResend = std::function<bool(const TResendQuery&)>;
// The window's Yes/No question and the command line's refusal.
std::string ResendQuestion(const TResendQuery& query);
std::string ResendRefusal(const TResendQuery& query);
// What the user is told once when the outcome of an item stays unknown.
std::string UnknownOutcomeText(const TResendQuery& query);
// The mark's caption in the lists: "возможно, уже отправлено".
std::string MaybeSentText();
