#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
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

// The comments of the last check. Filled on the check's worker thread and read on
// the main thread, so every operation takes the lock for its own duration only;
// a caller that walks the list holds it across the walk (Enter/Leave or Guard).
// The lock is re-entrant: the holder may call the other operations meanwhile.
class TCommentList {
public:
    TCommentList() = default;
    TCommentList(const TCommentList&) = delete;
    TCommentList& operator=(const TCommentList&) = delete;

    void Clear();
    // Appends a copy at the end.
    void Add(const TComment& comment);
    std::int32_t GetCount() const;

    void Enter() const { Section.lock(); }
    void Leave() const { Section.unlock(); }
    // Holds the lock for a scope.
    class Guard {
    public:
        explicit Guard(const TCommentList& list)
            : List(list) {
            List.Enter();
        }
        ~Guard() { List.Leave(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        const TCommentList& List;
    };

    // Iteration, between Enter and Leave: Rewind, then while Current() is not null
    // use it and Advance.
    void Rewind();
    const TComment* Current() const;
    void Advance();

    // Valid while the caller holds the lock; index from 0 to GetCount() - 1.
    const TComment& Item(int index) const;
    // A copy of every comment, taken under the lock.
    std::vector<TComment> Snapshot() const;

private:
    mutable std::recursive_mutex Section;
    std::deque<TComment> Items;
    std::size_t Cursor = 0;
};
