/*
 * Keeps the user's friends as a vector of TFriend values, checks friend logins, and writes and
 * reads the list as one block: a count, then name, id, posts and new posts for each friend.
 * LoadFrom reads the fields in the same order SaveTo writes them, so the two must change together.
 */
#include "core/friends/friendlist.h"

#include "core/storage/recordfile.h"

#include <algorithm>

bool IsValidFriendName(const std::string& name) {
    if (name.empty() || name.size() > 255)
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte is taken unsigned, so windows-1251 letters such as "Иван" (bytes 0xC0 and up)
        // pass, and only control bytes, DEL and the three separators are refused.
        if (byte < 0x20 || byte == 0x7F || c == '<' || c == '>' || c == ',')
            return false;
    }
    return true;
}

void TFriendList::AddCopy(const TFriend& item) {
    Items.push_back(item);
}

void TFriendList::Clear() {
    Items.clear();
}

void TFriendList::SaveTo(RecordWriter& file) const {
    WriteInt(file, Count());
    for (const auto& item : Items) {
        WriteString(file, item.Name);
        WriteInt(file, item.Id);
        WriteInt(file, item.Posts);
        WriteInt(file, item.NewPosts);
    }
}

void TFriendList::LoadFrom(RecordReader& file) {
    Clear();
    // A zero or negative count leaves the list empty.
    const std::int32_t count = ReadInt(file);
    for (std::int32_t i = 0; i < count; ++i) {
        // A friend is added only when all four values were read.
        TFriend item;
        item.Name = ReadString(file);
        item.Id = ReadInt(file);
        item.Posts = ReadInt(file);
        item.NewPosts = ReadInt(file);
        AddCopy(item);
    }
}

bool TFriendList::HasNew() const {
    return std::any_of(Items.begin(), Items.end(), [](const TFriend& item) { return item.NewPosts != 0; });
}

void TFriendList::SortByNew() {
    // Stable, so friends with equal counts keep the service's order.
    std::stable_sort(Items.begin(), Items.end(),
                     [](const TFriend& a, const TFriend& b) { return a.NewPosts > b.NewPosts; });
}
