/*
 * Keeps the comments the checks brought in a deque, along with a set of CommentKey strings that
 * Add uses to turn repeats away, and stores them in a record file: the common header, a magic
 * string, a count and six strings per comment. Load reads into a local vector first, so a read
 * error leaves the list alone. TakeSnapshot copies the list with a ticket from the shared
 * SaveOrder, and Write hands that ticket to Commit.
 */
#include "core/news/commentlist.h"

#include "core/error.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"

#include <utility>

namespace {

// Follows the common header: tells this file from every other record file.
constexpr const char* kCommentsMagic = "QuorvelComments";
// The six strings of a comment take at least their lengths.
constexpr std::uint64_t kMinCommentBytes = 6 * 4;

// Writes the length, a colon, then the bytes: Url "a" with date "b1" gives "1:a2:b1", while Url
// "ab" with date "1" gives "2:ab1:1". Plain joining would give "ab1" for both.
void AppendField(std::string& key, const std::string& field) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
}

} // namespace

std::string CommentKey(const TComment& comment) {
    // Length-prefixed, so no two different field sets give one key.
    std::string key;
    AppendField(key, comment.Url);
    AppendField(key, comment.CommentDate);
    AppendField(key, comment.CommentTime);
    AppendField(key, comment.UserName);
    // With an address, the four fields above name the comment; without one, both texts join the
    // key too.
    if (comment.Url.empty()) {
        AppendField(key, comment.PostText);
        AppendField(key, comment.CommentText);
    }
    return key;
}

std::string CommentsFilePath(const std::string& login) {
    return UserFolder(login) + "/comments.bin";
}

// TCommentsSnapshot

void TCommentsSnapshot::Write() const {
    if (FileName.empty())
        return;
    RecordWriter file(FileName, WriteErrorText());
    WriteHeader(file);
    WriteString(file, kCommentsMagic);
    WriteInt(file, static_cast<std::int32_t>(Items.size()));
    for (const TComment& comment : Items) {
        WriteString(file, comment.PostText);
        WriteString(file, comment.CommentText);
        WriteString(file, comment.Url);
        WriteString(file, comment.CommentDate);
        WriteString(file, comment.CommentTime);
        WriteString(file, comment.UserName);
    }
    file.Commit(*Order, Ticket);
}

// TCommentList

TCommentList::TCommentList()
    : Order(std::make_shared<SaveOrder>()) {}

TCommentList::TCommentList(std::string fileName)
    : File(std::move(fileName))
    , Order(std::make_shared<SaveOrder>()) {}

TCommentList::~TCommentList() = default;

void TCommentList::Load() {
    if (File.empty())
        return;
    RecordReader file(File);
    if (!file.IsOpen())
        return;
    std::int32_t version = 0;
    if (!ReadHeader(file, version) || ReadString(file) != kCommentsMagic)
        ThrowReadError();
    // A negative count, or one above Remaining() / 24, fails before anything is read: with 100
    // bytes left at most 4 comments fit, since each of the six strings takes at least 4 bytes.
    const std::int32_t count = ReadInt(file);
    // Memory follows the bytes of the file, not the count it claims.
    if (count < 0 || static_cast<std::uint64_t>(count) > file.Remaining() / kMinCommentBytes)
        ThrowReadError();
    std::vector<TComment> read;
    for (std::int32_t i = 0; i < count; ++i) {
        TComment comment;
        ReadString(file, comment.PostText);
        ReadString(file, comment.CommentText);
        ReadString(file, comment.Url);
        ReadString(file, comment.CommentDate);
        ReadString(file, comment.CommentTime);
        ReadString(file, comment.UserName);
        read.push_back(std::move(comment));
    }
    if (file.Remaining() != 0)
        ThrowReadError();
    // The list changes only once every comment has been read; Add drops repeats the file holds, so
    // GetCount can end up below count.
    Clear();
    for (const TComment& comment : read)
        Add(comment);
    // Add counted the loaded comments as fresh; they were kept before, not brought by a check.
    FreshCount = 0;
}

void TCommentList::Save() const {
    TakeSnapshot().Write();
}

TCommentsSnapshot TCommentList::TakeSnapshot() const {
    TCommentsSnapshot snapshot;
    snapshot.Items.assign(Items.begin(), Items.end());
    snapshot.FileName = File;
    snapshot.Order = Order;
    snapshot.Ticket = Order->TakeTicket();
    return snapshot;
}

void TCommentList::Clear() {
    Items.clear();
    Keys.clear();
    Cursor = 0;
    FreshCount = 0;
}

bool TCommentList::Add(const TComment& comment) {
    if (!Keys.insert(CommentKey(comment)).second)
        return false;
    Items.push_back(comment);
    ++FreshCount;
    return true;
}

std::int32_t TCommentList::GetCount() const {
    return static_cast<std::int32_t>(Items.size());
}

std::vector<TComment> TCommentList::NewComments() const {
    // FreshCount is never above Items.size(): it goes to 0 whenever Items is emptied and rises
    // only alongside a push_back.
    return std::vector<TComment>(Items.end() - FreshCount, Items.end());
}

void TCommentList::Rewind() {
    Cursor = 0;
}

const TComment* TCommentList::Current() const {
    return Cursor < Items.size() ? &Items[Cursor] : nullptr;
}

void TCommentList::Advance() {
    if (Cursor < Items.size())
        ++Cursor;
}

const TComment& TCommentList::Item(int index) const {
    // at throws std::out_of_range outside 0 to GetCount() - 1; a negative index first turns into a
    // huge size_t.
    return Items.at(static_cast<std::size_t>(index));
}

std::vector<TComment> TCommentList::Snapshot() const {
    return std::vector<TComment>(Items.begin(), Items.end());
}
