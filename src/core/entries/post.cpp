/*
 * Keeps one user's unpublished entries in a list and moves them to and from user.bin as a header,
 * a count and then each entry's fields. ReadPost and WritePost must keep the same field order,
 * because the file stores values without names. Saving goes through a TPostSnapshot: the store
 * copies its bytes on the main thread, in one go or in slices resumed across calls, and the
 * snapshot writes them later under a SaveOrder ticket. Generation, raised by Load, Add and Erase,
 * tells an unfinished sliced take to start again.
 */
#include "core/entries/post.h"

#include "core/error.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

bool ReadFlag(RecordReader& file) {
    // Any nonzero value reads as true; WritePost writes only 0 or 1.
    return ReadInt(file) != 0;
}

void ReadPost(RecordReader& file, TPost& entry) {
    entry.Id = ReadInt(file);
    entry.Time = ReadDouble(file);
    entry.Title = ReadString(file);
    entry.Text = ReadString(file);
    entry.Private = ReadFlag(file);
    entry.NotSend = ReadFlag(file);
    entry.AttachFile = ReadFlag(file);
    entry.AttachName = ReadString(file);
    entry.CurrentMusic = ReadString(file);
    entry.NoComments = ReadFlag(file);
}

void WritePost(RecordBuffer& file, const TPost& entry) {
    file.Int(entry.Id);
    file.Double(entry.Time);
    file.Text(entry.Title);
    file.Text(entry.Text);
    file.Int(entry.Private ? 1 : 0);
    file.Int(entry.NotSend ? 1 : 0);
    file.Int(entry.AttachFile ? 1 : 0);
    file.Text(entry.AttachName);
    file.Text(entry.CurrentMusic);
    file.Int(entry.NoComments ? 1 : 0);
}

} // namespace

// An unusable login gives a store whose Load reads nothing and whose snapshot Write throws.
TPostList::TPostList(const std::string& login)
    : TPostList(UserFolder(login) + "/user.bin", IsUsableLogin(login)) {}

// An explicit file always counts as usable; the login is ignored.
TPostList::TPostList(const std::string& /*login*/, const std::string& fileName)
    : TPostList(fileName, true) {}

TPostList::TPostList(const std::string& fileName, bool usable)
    : FileName(fileName)
    , UsableLogin(usable)
    , Order(std::make_shared<SaveOrder>()) {}

void TPostList::Load() {
    // Raised even when Load returns early, since the entries have been cleared either way.
    ++Generation;
    Entries.clear();
    LastId = 0;
    if (!UsableLogin)
        return;
    RecordReader file(FileName);
    std::int32_t version = 0;
    if (!ReadHeader(file, version))
        return;
    const std::int32_t count = ReadInt(file);
    for (std::int32_t i = 0; i < count; ++i) {
        TPost entry;
        ReadPost(file, entry);
        // Sending belongs to a running publish and is not stored, so it starts false.
        entry.Sending = false;
        // The highest identifier, not merely the last one: a file whose order was
        // disturbed must not make Add hand out an identifier that is in use.
        LastId = std::max(LastId, entry.Id);
        Entries.push_back(std::move(entry));
    }
}

void TPostList::Save() const {
    TPostSnapshot snapshot;
    TakeSnapshot(snapshot);
    snapshot.Write();
}

void TPostList::TakeSnapshot(TPostSnapshot& into) const {
    into.Slicing = false;
    // A count above the entry count finishes in one call; Slicing is cleared first so the take
    // starts fresh.
    while (!TakeSnapshotSlice(into, static_cast<int>(Entries.size()) + 1)) {
    }
}

bool TPostList::TakeSnapshotSlice(TPostSnapshot& into, int count) const {
    RecordBuffer bytes;
    // Swapping lends the snapshot's buffer to the RecordBuffer, so capacity reserved by Prepare or
    // an earlier take is reused without copying.
    bytes.Data.swap(into.Bytes);
    if (!into.Slicing || into.Generation != Generation) {
        bytes.Data.clear();
        bytes.Header();
        bytes.Int(static_cast<std::int32_t>(Entries.size()));
        into.Next = Entries.begin();
        into.Generation = Generation;
        into.Slicing = true;
    }
    for (; into.Next != Entries.end() && count > 0; ++into.Next, --count)
        WritePost(bytes, *into.Next);
    into.Bytes.swap(bytes.Data);
    // The partial bytes stay in the snapshot, and Next marks where the next call resumes.
    if (into.Next != Entries.end())
        return false;
    into.Slicing = false;
    into.FileName = FileName;
    into.Usable = UsableLogin;
    into.Order = Order;
    // The ticket is taken only once the take is whole, so save order follows the order in which
    // snapshots complete.
    into.Ticket = Order->TakeTicket();
    return true;
}

std::size_t TPostList::SnapshotBytes() const {
    // The header, the count, and per entry the fixed fields and the texts' lengths.
    std::size_t size = 4 + std::char_traits<char>::length(kRecordMagic) + 4 + 4;
    for (const TPost& entry : Entries)
        size += 4 + 8 + 4 * 4 + 4 * 6 + entry.Title.size() + entry.Text.size() + entry.AttachName.size() +
                entry.CurrentMusic.size();
    return size;
}

void TPostSnapshot::Prepare(std::size_t bytes) {
    // Fresh memory costs a page fault per page on first touch: pay it here.
    Bytes.assign(bytes, '\0');
    // Clearing after assign keeps the reserved, already-touched capacity.
    Bytes.clear();
}

void TPostSnapshot::Write() const {
    // Refuses when the login is unusable, when no take has completed (no Order), or when the
    // folder cannot be made.
    if (!Usable || !Order || !MakeFolders(FolderOf(FileName)))
        throw Exception(WriteErrorText());
    WriteRecordBytes(FileName, WriteErrorText(), Bytes.data(), Bytes.size(), *Order, Ticket);
}

TPostList::iterator TPostList::Add(const TPost& entry) {
    ++Generation;
    // Load sets LastId to the highest Id, so a new Id is above every loaded one; for example, Ids
    // 3, 7 and 5 make the next Id 8.
    ++LastId;
    Entries.push_back(entry);
    // Any Id the caller set is overwritten.
    Entries.back().Id = LastId;
    return std::prev(Entries.end());
}

TPostList::iterator TPostList::Find(std::int32_t id) {
    return std::find_if(Entries.begin(), Entries.end(), [id](const TPost& entry) { return entry.Id == id; });
}

TPostList::iterator TPostList::Erase(iterator position) {
    // Erasing end() changes nothing and leaves Generation as it is.
    if (position == Entries.end())
        return position;
    ++Generation;
    return Entries.erase(position);
}

int TPostList::Count() const {
    return static_cast<int>(Entries.size());
}

bool TPostList::CheckAttachment(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // stat follows symlinks; a directory or any other non-regular file is refused whatever its
    // size.
    return S_ISREG(st.st_mode) && st.st_size <= MaxAttachmentSize;
}
