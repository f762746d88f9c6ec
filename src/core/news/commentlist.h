#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class SaveOrder;

// A new comment to one of the user's entries, as the news check read it.
struct TComment {
    std::string PostText;    // excerpt of the entry
    std::string CommentText; // excerpt of the comment
    std::string Url;         // the comment's page
    std::string CommentDate; // as the service sent it
    std::string CommentTime;
    std::string UserName; // the comment's author
};

// The list's bytes as they were when the snapshot was taken (on the main
// thread); Write puts them in the list's file from any thread. A snapshot older
// than one already written is not written: the file never goes back.
class TCommentsSnapshot {
public:
    // Raises "Ошибка записи файла" and leaves the old file whole when it cannot
    // be written. Does nothing for a list without a file.
    void Write() const;

private:
    friend class TCommentList;
    std::vector<TComment> Items;
    std::string FileName;
    std::shared_ptr<SaveOrder> Order;
    std::uint64_t Ticket = 0;
};

// The comments the checks brought, kept until the user clears them: the service
// reports each comment once, so a list emptied by the next check would lose what
// came while the user was away. Kept in comments.bin of the user's folder.
//
// Main thread only, as every store (core/workers/thread.h): the check thread adds
// to it inside Synchronize, so a walk on the main thread never meets a change and
// the list needs no lock. "Очистить" during a check therefore never waits for it.
class TCommentList {
public:
    // A list in memory only: Load and Save do nothing.
    TCommentList();
    // A list kept in fileName.
    explicit TCommentList(std::string fileName);
    ~TCommentList();
    TCommentList(const TCommentList&) = delete;
    TCommentList& operator=(const TCommentList&) = delete;

    // Replaces the comments with those of the file; a missing file gives an empty
    // list. A damaged or foreign file raises "Ошибка чтения файла" and leaves the
    // list as it was.
    void Load();
    // Writes the file through a temporary file (mode 0600); raises "Ошибка записи
    // файла" and leaves the old file whole when it cannot be written.
    void Save() const;
    // The list's bytes for a Write on a worker.
    TCommentsSnapshot TakeSnapshot() const;

    void Clear();
    // Appends a copy at the end, unless the same comment is kept already (see
    // SameComment); true when added.
    bool Add(const TComment& comment);
    std::int32_t GetCount() const;

    // Comments added since the last ForgetNew (the start of a check): the news a
    // check brought, as against what was kept before. Loaded ones are not new.
    std::int32_t NewCount() const { return FreshCount; }
    // The last NewCount() comments, in the order they came.
    std::vector<TComment> NewComments() const;
    void ForgetNew() { FreshCount = 0; }

    // Iteration: Rewind, then while Current() is not null use it and Advance.
    void Rewind();
    const TComment* Current() const;
    void Advance();

    // Index from 0 to GetCount() - 1.
    const TComment& Item(int index) const;
    // A copy of every comment, for a view that keeps its own rows.
    std::vector<TComment> Snapshot() const;

    const std::string& FileName() const { return File; }

private:
    std::deque<TComment> Items;
    std::unordered_set<std::string> Keys; // of Items, see CommentKey
    std::size_t Cursor = 0;
    std::int32_t FreshCount = 0;
    std::string File;
    // Shared with the snapshots, which may be written after the list is gone.
    std::shared_ptr<SaveOrder> Order;
};

// What makes two comments the same: the address with the date, time and
// author. A comment without an address is known by all its fields, so two
// different comments without one are never merged.
std::string CommentKey(const TComment& comment);

// ProgramFolder()/login/comments.bin.
std::string CommentsFilePath(const std::string& login);
