#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RecordReader;
class RecordWriter;

struct TFriend {
    std::string Name;          // login at the service (windows-1251)
    std::int32_t Id = 0;       // id at the service; keys the news check's counters
    std::int32_t Posts = 0;    // entries when last marked read
    std::int32_t NewPosts = 0; // entries not yet seen
};

// A login a friend can have: not empty, at most 255 bytes, no control
// characters, and none of the characters that separate logins or tags ("<", ">", ",").
bool IsValidFriendName(const std::string& name);

// The user's friends, in the service's order; stored inside user.cfg.
class TFriendList {
public:
    void AddCopy(const TFriend& item);
    void Clear();
    int Count() const { return static_cast<int>(Items.size()); }
    TFriend& operator[](int index) { return Items[static_cast<std::size_t>(index)]; }
    const TFriend& operator[](int index) const { return Items[static_cast<std::size_t>(index)]; }

    // The friend list block: count, then name, id, posts, new posts per friend.
    void SaveTo(RecordWriter& file) const;
    // Empties the list first; on a read error the friends read so far stay.
    void LoadFrom(RecordReader& file);

    bool HasNew() const;
    // Friends with more new entries first.
    void SortByNew();

    std::vector<TFriend> Items;
};
