#pragma once

#include "core/text/datetime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RecordReader;
class RecordWriter;
class SaveOrder;
class TKMailBox;
class TLetterList;

// Case-insensitive comparison of the mail store's text lists. Letter case is
// folded for ASCII and the Cyrillic letters of windows-1251 (Cp1251Lower); the
// order is that of the folded bytes, with ё placed between е and ж, so Russian
// logins sort alphabetically after Latin ones. Returns <0, 0 or >0.
int CompareTextCI(std::string_view a, std::string_view b);
inline bool SameTextCI(std::string_view a, std::string_view b) {
    return CompareTextCI(a, b) == 0;
}

// A letter's texts folded for search (core/search/search.h); empty until first
// needed. Not stored and not copied: a copy may be edited, and a stale fold would
// find the letter by its old words. Moving a letter moves it.
class TLetterFold {
public:
    TLetterFold() = default;
    TLetterFold(const TLetterFold&) {}
    TLetterFold& operator=(const TLetterFold&) {
        Clear();
        return *this;
    }
    TLetterFold(TLetterFold&&) noexcept = default;
    TLetterFold& operator=(TLetterFold&&) noexcept = default;

    // Whoever changes Title, Text, From or To of a letter calls this.
    void Clear() { std::string().swap(Text); }

    // Written on the main thread only; other threads never touch it.
    mutable std::string Text;
};

// One letter of the internal mail. A plain value: copying copies every field
// but the search fold.
struct TLetter {
    // A new letter: both date-times are the current moment.
    TLetter()
        : TLetter(Now()) {}
    // A letter with both date-times set to time (no clock read).
    explicit TLetter(TDateTime time)
        : Time(time)
        , TimeSent(time) {}

    // Once a letter is in Inbox only Read (and SaveOnly) ever change: a snapshot
    // keeps Inbox's bytes and refreshes just those two (TKMailBox::TakeSnapshot).
    std::int32_t Id = 0; // the server's number of a received letter; 0 for one written here
    std::string Title;
    std::string Text; // lines separated by CR LF
    std::string From;
    std::string To;
    TDateTime Time;     // received letter: when stored here; own letter: when created
    TDateTime TimeSent; // received letter: written, as the server reported
    std::uint8_t Read = 0;
    std::uint8_t SaveOnly = 0;
    TLetterList* Folder = nullptr; // set by TLetterList::Add; not stored
    bool Sending = false;          // the sending thread works on it; not stored
    bool Unsaved = false;          // written here, kmail.bin does not hold it yet: not sent; not stored
    TLetterFold Folded;            // for search; not stored
};

// Bytes of the letter's record in kmail.bin.
std::size_t LetterRecordBytes(const TLetter& letter);

// One folder. Owns its letters; their addresses stay valid until they are
// removed, so views and the sending thread may keep TLetter pointers.
class TLetterList {
public:
    TLetterList() { Changed(); }
    TLetterList(const TLetterList&) = delete;
    TLetterList& operator=(const TLetterList&) = delete;

    // Appends a copy of letter (Sending included) with Folder = this; returns its index.
    int Add(const TLetter& letter);
    int Add(TLetter&& letter);
    // Takes the letter (by identity) out without destroying it; null when it is
    // not in this folder. Dropping the result destroys the letter.
    std::unique_ptr<TLetter> Remove(const TLetter* letter);
    // Destroys every letter of letters (by identity) that is in this folder, in
    // one pass however many there are; the others keep their order and their
    // addresses. Letters not here are ignored. Returns how many went.
    int RemoveAll(const std::vector<const TLetter*>& letters);
    // Index of the letter (by identity), -1 when it is not here.
    int IndexOf(const TLetter* letter) const;
    void Clear() {
        Items.clear();
        Changed();
    }

    int Count() const { return static_cast<int>(Items.size()); }
    TLetter* operator[](int index) const { return Items[static_cast<std::size_t>(index)].get(); }
    int UnreadCount() const;
    // Changes whenever a letter leaves the folder (or the folder is cleared or
    // loaded), never otherwise; unique among all folders. Letters only join at
    // the end, so while it stays the same the first letters counted earlier are
    // still those letters, in that order.
    std::uint64_t Generation() const { return FGeneration; }

private:
    friend class TKMailBox;
    void Reserve(std::size_t count) { Items.reserve(count); }
    void Changed();

    std::vector<std::unique_ptr<TLetter>> Items;
    std::uint64_t FGeneration = 0;
};

// A sorted text list that ignores letter case: an entry equal (CompareTextCI) to
// one already present is not added, so the form added first stays.
class TSortedTextList {
public:
    // Inserts text in order; returns its index, or -1 when an equal entry is there.
    int Add(const std::string& text);
    // Index of the entry equal to text, -1 when there is none.
    int IndexOf(std::string_view text) const;
    void Delete(int index) { Items.erase(Items.begin() + index); }
    void Clear() { Items.clear(); }
    // Replaces the contents with texts in sorted order, dropping later duplicates:
    // the same result as adding them one by one, in O(n log n).
    void Assign(std::vector<std::string> texts);

    int Count() const { return static_cast<int>(Items.size()); }
    const std::string& operator[](int index) const { return Items[static_cast<std::size_t>(index)]; }
    const std::vector<std::string>& Strings() const { return Items; }

private:
    std::vector<std::string> Items;
};

// A worker's save taken in synchronized steps: the letters of Inbox one
// FillInbox call copies (a millisecond or so), and room in the snapshot for what
// the window adds meanwhile, so it rarely grows on the main thread.
inline constexpr int kInboxFillSlice = 4000;
inline constexpr std::size_t kSnapshotSlack = 1 << 16;

// The bytes of kmail.bin as the store held them when the snapshot was taken (on
// the main thread); Write puts them on disk from any thread. A snapshot older
// than one already written by another save of the same store is not written:
// the file never goes back to an older state.
class TKMailSnapshot {
public:
    TKMailSnapshot() = default;

    // Makes memory for a snapshot of about bytes ready, touching every page of
    // it, so that taking the snapshot on the main thread only copies. Call it on
    // the worker.
    void Prepare(std::size_t bytes);

    std::size_t Bytes() const { return Size; }
    // Writes through a temporary file; raises "Ошибка записи файла" and leaves
    // the old file unchanged when it cannot be written.
    void Write() const;

private:
    friend class TKMailBox;
    // Gives the memory back a little at a time: a hundred megabytes returned in
    // one piece keeps the window's thread waiting on the system's memory locks.
    struct Release {
        std::size_t Bytes; // set by Allocate
        void operator()(char* data) const;
    };
    void Allocate(std::size_t bytes);

    std::string FileName;
    std::unique_ptr<char[], Release> Data;
    std::size_t Capacity = 0;
    std::size_t Size = 0;
    std::shared_ptr<SaveOrder> Order;
    std::uint64_t Ticket = 0;

    // Inbox's bytes kept in Data from an earlier snapshot of Source (or a fill):
    // they stay valid while Inbox has the same Generation, but for the flags and
    // its count; letters that joined since are copied after them.
    const TKMailBox* Source = nullptr;
    std::uint64_t InboxGeneration = 0;
    int InboxLetters = 0;             // letters of Inbox in Data so far
    std::size_t InboxEnd = 0;         // where the next Inbox letter's bytes go
    std::vector<std::size_t> FlagsAt; // offset of each kept letter's Read byte
    void Forget() {
        Source = nullptr;
        InboxLetters = 0;
        InboxEnd = 0;
        FlagsAt.clear();
    }
};

// The logged-in user's mail: four folders, contacts and the editor's recent lists,
// kept whole in memory and written whole to kmail.bin.
class TKMailBox {
public:
    // FileName = ProgramFolder()/login/kmail.bin. Does not read the file.
    explicit TKMailBox(const std::string& login);
    // An explicit file, for tests and tools.
    TKMailBox(const std::string& login, const std::string& fileName);
    TKMailBox(const TKMailBox&) = delete;
    TKMailBox& operator=(const TKMailBox&) = delete;

    // Reads kmail.bin. A missing file or another magic leaves the store as it is.
    // A damaged file raises "Ошибка чтения файла"; the letters read completely
    // before the fault stay.
    void Load();
    // Reads kmail.bin as Load does, with the same errors, for a listing: only
    // folder's letters are kept (none when folder is null), with their Text only
    // when texts is on; the other letters are passed over by their lengths,
    // allocating nothing. The contacts and recent lists are read whole. The
    // store is then Partial until a Load.
    void LoadListing(const TLetterList* folder, bool texts);
    // Holds only what a listing read: Save and TakeSnapshot refuse it, so the
    // letters it left out are never written over.
    bool Partial() const { return FPartial; }
    // Empties the folders, the contacts and the recent lists.
    void Clear();
    // Writes kmail.bin through a temporary file; raises "Ошибка записи файла" and
    // leaves the old file unchanged when it cannot be written.
    void Save() const;
    // The whole file's bytes, for a save whose writing runs on a worker: one
    // pass over the letters into the snapshot's prepared memory (or new memory
    // when the store has outgrown it), no allocation per letter.
    void TakeSnapshot(TKMailSnapshot& into) const;
    TKMailSnapshot TakeSnapshot() const;
    // TakeSnapshot when the store fits the snapshot's memory; otherwise false,
    // nothing allocated (a worker makes bigger memory and asks again).
    bool TakeSnapshotIfRoom(TKMailSnapshot& into) const;
    // Copies up to count more letters of Inbox into the snapshot's memory; true
    // once all of Inbox is in. Run on the main thread in slices before the
    // snapshots of a long run (letter sending): each later TakeSnapshot into the
    // same memory then keeps Inbox's bytes while no letter joins or leaves it,
    // refreshes their flags, adds the letters that joined it since and writes
    // only the other folders, so a large inbox never stalls the window in one
    // piece.
    bool FillInbox(TKMailSnapshot& into, int count) const;
    // The size of the file Save would write now.
    std::size_t SnapshotBytes() const;

    std::string FileName;
    TLetterList Inbox;   // "Входящие"
    TLetterList Outbox;  // "Исходящие"
    TLetterList Sent;    // "Отправленные"
    TLetterList Deleted; // "Удаленные"
    TSortedTextList Contacts;
    std::vector<std::string> RecentTo;     // oldest first
    std::vector<std::string> RecentTitles; // oldest first
    bool Busy = false;                     // a sending run is in progress; not stored

private:
    enum class LetterRead { Whole, WithoutText, Skipped };
    // Load's work: each folder's letters read as how says; partial is what
    // Partial says once the file's header is read.
    void Read(const LetterRead (&how)[4], bool partial);
    void ReadFolder(RecordReader& file, TLetterList& folder, LetterRead how);
    void RefusePartial() const;
    static void WriteFolder(RecordWriter& file, const TLetterList& folder);
    // The file's bytes into the snapshot's memory, Inbox's kept bytes and all;
    // false when its capacity is too small.
    bool WriteBytes(TKMailSnapshot& into) const;
    // Brings Inbox's bytes in the snapshot up to count more letters (all of them
    // for a write); returns the letters still missing, -1 when there is no room.
    int CopyInbox(TKMailSnapshot& into, int count) const;

    // Shared with the snapshots, which may be written after the store is gone.
    std::shared_ptr<SaveOrder> Order;
    bool FPartial = false;
};

// Full path of kmail.bin for a login.
std::string MailFilePath(const std::string& login);

// Takes box's snapshot into saved for a worker that reaches the main thread only
// through slice (its SynchronizeSlice) and sync (its Synchronize): Inbox a slice
// per call, then the rest in one call, in which last also runs once the
// snapshot is taken. A store that outgrew the memory gets new memory made here,
// on the worker, and the slices start over: the main thread never allocates a
// whole snapshot.
using TMainThreadCall = std::function<void(const std::function<void()>&)>;
void TakeSnapshotFromWorker(const TKMailBox& box, TKMailSnapshot& saved, const TMainThreadCall& slice,
                            const TMainThreadCall& sync, const std::function<void()>& last = {});
