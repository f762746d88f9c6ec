#pragma once

#include "core/text/datetime.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class SaveOrder;

// One unpublished journal entry. Copied whole into the store.
struct TPost {
    std::string Title;
    std::string Text; // CR LF line breaks and [B] [I] [U] style codes
    bool Private = false;
    TDateTime Time = Now(); // when the entry was written; never changed by edits
    std::int32_t Id = 0;    // handed out by TPostList::Add
    bool Sending = false;   // the publishing thread works on it; not stored
    bool NotSend = false;
    bool AttachFile = false;
    std::string AttachName; // kept even while AttachFile is off
    std::string CurrentMusic;
    bool NoComments = false;
};

// The bytes of user.bin as the store held them when taken (on the main thread);
// Write puts them on disk from any thread. A snapshot older than one already
// written by another save of the same store is not written: the file never
// goes back to an older state.
class TPostSnapshot {
public:
    // Makes memory for a snapshot of about bytes ready, touching every page of
    // it, so that taking the snapshot on the main thread only copies. Call it on
    // the worker.
    void Prepare(std::size_t bytes);

    // Makes the user's folder when it is missing and writes through a temporary
    // file; raises "Ошибка записи файла" and leaves the old file whole on failure.
    void Write() const;

private:
    friend class TPostList;
    std::string FileName;
    std::string Bytes;
    std::shared_ptr<SaveOrder> Order;
    std::uint64_t Ticket = 0;
    bool Usable = false;
    // A sliced take under way: the next entry to copy, and the list's
    // Generation it was started on.
    bool Slicing = false;
    std::list<TPost>::const_iterator Next;
    std::uint64_t Generation = 0;
};

// The unpublished entries of the logged-in user: user.bin in the user's folder.
// Main thread only, as every store (core/workers/thread.h): the publishing run
// changes it inside Synchronize, so it needs no lock.
class TPostList {
public:
    using iterator = std::list<TPost>::iterator;
    using const_iterator = std::list<TPost>::const_iterator;

    // Largest attachment the service takes, in bytes.
    static constexpr long long MaxAttachmentSize = 300000;

    // ProgramFolder()/login/user.bin. Reads nothing. A login that would lead
    // outside its own folder ("..", a slash) gives a store that loads nothing
    // and cannot be saved.
    explicit TPostList(const std::string& login);
    // An explicit file; used by tests and tools.
    TPostList(const std::string& login, const std::string& fileName);
    TPostList(const TPostList&) = delete;
    TPostList& operator=(const TPostList&) = delete;

    // Replaces the entries with those of FileName. A missing file or another magic
    // gives an empty store; a damaged file raises "Ошибка чтения файла" and keeps
    // the entries read before the fault.
    void Load();
    // Writes every entry, making the user's folder when it is missing; raises
    // "Ошибка записи файла" and leaves the old file untouched when the file
    // cannot be written.
    void Save() const;
    // The whole file's bytes, for a save whose writing runs on a worker; the
    // snapshot's memory is reused from one take to the next.
    void TakeSnapshot(TPostSnapshot& into) const;
    // The same in slices of at most count entries per call, so that no call on
    // the main thread copies a large store at once; true when the snapshot is
    // whole (and may be written). A list changed between calls (Add, Erase,
    // Load) starts it again; an entry edited in place is not seen, which is
    // why a publishing run takes it while Busy.
    bool TakeSnapshotSlice(TPostSnapshot& into, int count) const;
    // The size of the file Save would write now.
    std::size_t SnapshotBytes() const;

    // Gives the copy the next identifier and appends it; the position stays valid
    // while other entries are added or removed.
    iterator Add(const TPost& entry);
    // First entry with that Id, or end().
    iterator Find(std::int32_t id);
    // Removes the entry and returns the one after it; end() does nothing.
    iterator Erase(iterator position);

    int Count() const;
    iterator begin() { return Entries.begin(); }
    iterator end() { return Entries.end(); }
    const_iterator begin() const { return Entries.begin(); }
    const_iterator end() const { return Entries.end(); }

    // True for an existing regular file of at most MaxAttachmentSize bytes.
    static bool CheckAttachment(const std::string& path);

    std::string FileName;
    std::int32_t LastId = 0;
    // Kept away from the entries a publishing run works on: while Busy, nothing but
    // the run changes the store (no new, edited or deleted entry).
    bool Busy = false;
    bool Editing = false; // the editor is open on a stored entry

private:
    TPostList(const std::string& fileName, bool usable);

    std::list<TPost> Entries;
    // Changed by every Add, Erase and Load: tells a sliced snapshot to restart.
    std::uint64_t Generation = 0;
    bool UsableLogin;
    // Shared with the snapshots, which may be written after the store is gone.
    std::shared_ptr<SaveOrder> Order;
};
