#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A new comment to one of the user's entries, as the news check read it.
struct TComment {
    std::string PostText;    // excerpt of the entry
    std::string CommentText; // excerpt of the comment
    std::string Url;         // the comment's page
    std::string CommentDate; // as the service sent it
    std::string CommentTime;
    std::string UserName; // the comment's author
};

// The comments of the last check. Main thread only, as every store
// (core/workers/thread.h): the check thread clears and fills it inside
// Synchronize, so a walk on the main thread never meets a change and the list
// needs no lock. "Очистить" during a check therefore never waits for it.
class TCommentList {
public:
    TCommentList() = default;
    TCommentList(const TCommentList&) = delete;
    TCommentList& operator=(const TCommentList&) = delete;

    void Clear();
    // Appends a copy at the end.
    void Add(const TComment& comment);
    std::int32_t GetCount() const;

    // Iteration: Rewind, then while Current() is not null use it and Advance.
    void Rewind();
    const TComment* Current() const;
    void Advance();

    // Index from 0 to GetCount() - 1.
    const TComment& Item(int index) const;
    // A copy of every comment, for a view that keeps its own rows.
    std::vector<TComment> Snapshot() const;

private:
    std::deque<TComment> Items;
    std::size_t Cursor = 0;
};
