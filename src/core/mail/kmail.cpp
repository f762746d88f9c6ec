#include "core/mail/kmail.h"

#include "core/error.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// Fixed bytes of a letter record: Id, four string lengths, two date-times, two bytes.
constexpr std::uint64_t kLetterRecordMin = 38;
// Where Inbox's letter count is in the file: after the magic string and the version.
constexpr std::size_t kInboxCountAt = 4 + std::char_traits<char>::length(kRecordMagic) + 4;
// The letters lie all over the heap: a pass over a folder's flags asks for the
// letter this far ahead while it reads the current one.
constexpr std::size_t kFetchAhead = 16;

// Sort weight of a byte: its lower-case form, doubled to leave room for ё
// (0xB8) right after е (0xE5).
std::array<std::uint16_t, 256> MakeWeights() {
    std::array<std::uint16_t, 256> weights{};
    for (int b = 0; b < 256; ++b) {
        const unsigned char lower = Cp1251ToLower(static_cast<unsigned char>(b));
        weights[static_cast<std::size_t>(b)] =
            lower == 0xB8 ? static_cast<std::uint16_t>(0xE5 * 2 + 1) : static_cast<std::uint16_t>(lower * 2);
    }
    return weights;
}

const std::array<std::uint16_t, 256>& Weights() {
    static const std::array<std::uint16_t, 256> weights = MakeWeights();
    return weights;
}

void WriteLetter(RecordWriter& file, const TLetter& letter) {
    WriteInt(file, letter.Id);
    WriteString(file, letter.Title);
    WriteString(file, letter.Text);
    WriteString(file, letter.From);
    WriteString(file, letter.To);
    WriteDouble(file, letter.Time);
    WriteDouble(file, letter.TimeSent);
    WriteByte(file, letter.Read);
    WriteByte(file, letter.SaveOnly);
}

// Writes record bytes into a buffer, the same bytes as the RecordWriter
// functions; Fits says beforehand whether the next value has room.
class ByteSink {
public:
    ByteSink(char* at, std::size_t capacity)
        : At(at)
        , Limit(at + capacity) {}
    bool Fits(std::size_t size) const { return size <= static_cast<std::size_t>(Limit - At); }
    void Int(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        At[0] = static_cast<char>(u);
        At[1] = static_cast<char>(u >> 8);
        At[2] = static_cast<char>(u >> 16);
        At[3] = static_cast<char>(u >> 24);
        At += 4;
    }
    void Byte(std::uint8_t value) { *At++ = static_cast<char>(value); }
    void Double(double value) {
        std::memcpy(At, &value, 8); // little-endian hosts only, as the files are
        At += 8;
    }
    void Text(std::string_view text) {
        Int(static_cast<std::int32_t>(text.size()));
        std::memcpy(At, text.data(), text.size());
        At += text.size();
    }
    bool Texts(const std::vector<std::string>& list) {
        if (!Fits(TextsBytes(list)))
            return false;
        Int(static_cast<std::int32_t>(list.size()));
        for (const std::string& text : list)
            Text(text);
        return true;
    }
    bool Letter(const TLetter& letter) {
        if (!Fits(LetterRecordBytes(letter)))
            return false;
        Int(letter.Id);
        Text(letter.Title);
        Text(letter.Text);
        Text(letter.From);
        Text(letter.To);
        Double(letter.Time);
        Double(letter.TimeSent);
        Byte(letter.Read);
        Byte(letter.SaveOnly);
        return true;
    }
    char* Position() const { return At; }

    static std::size_t TextsBytes(const std::vector<std::string>& list) {
        std::size_t size = 4;
        for (const std::string& text : list)
            size += 4 + text.size();
        return size;
    }

private:
    char* At;
    char* Limit;
};

// Reads a list count and its strings into list; the strings read before a
// fault are kept there when the read error leaves.
void ReadTexts(RecordReader& file, std::vector<std::string>& list) {
    const std::int32_t count = ReadInt(file);
    for (std::int32_t i = 0; i < count; ++i)
        list.push_back(ReadString(file));
}

} // namespace

std::size_t LetterRecordBytes(const TLetter& letter) {
    return kLetterRecordMin + letter.Title.size() + letter.Text.size() + letter.From.size() + letter.To.size();
}

int CompareTextCI(std::string_view a, std::string_view b) {
    const auto& weights = Weights();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int wa = weights[static_cast<unsigned char>(a[i])];
        const int wb = weights[static_cast<unsigned char>(b[i])];
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// TLetterList

int TLetterList::Add(const TLetter& letter) {
    return Add(TLetter(letter));
}

int TLetterList::Add(TLetter&& letter) {
    auto copy = std::make_unique<TLetter>(std::move(letter));
    copy->Folder = this;
    // Joining at the end keeps the generation: what was counted before stays.
    Items.push_back(std::move(copy));
    return Count() - 1;
}

void TLetterList::Changed() {
    static std::atomic<std::uint64_t> last{0};
    FGeneration = ++last;
}

std::unique_ptr<TLetter> TLetterList::Remove(const TLetter* letter) {
    const int index = IndexOf(letter);
    if (index < 0)
        return nullptr;
    auto taken = std::move(Items[static_cast<std::size_t>(index)]);
    Items.erase(Items.begin() + index);
    Changed();
    return taken;
}

int TLetterList::RemoveAll(const std::vector<const TLetter*>& letters) {
    if (letters.empty())
        return 0;
    std::vector<const TLetter*> doomed(letters);
    std::sort(doomed.begin(), doomed.end(), std::less<const TLetter*>());
    // A bit per hashed address lets nearly every kept letter through without a
    // search: a large folder is passed at the speed of its pointers.
    std::vector<bool> maybe(std::size_t{1} << 16);
    const auto bit = [](const TLetter* letter) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(letter) * 0x9E3779B97F4A7C15u) >> 48);
    };
    for (const TLetter* letter : doomed)
        maybe[bit(letter)] = true;
    const auto kept = std::remove_if(Items.begin(), Items.end(), [&](const std::unique_ptr<TLetter>& letter) {
        return maybe[bit(letter.get())] &&
               std::binary_search(doomed.begin(), doomed.end(), letter.get(), std::less<const TLetter*>());
    });
    const auto removed = static_cast<int>(Items.end() - kept);
    if (removed == 0)
        return 0;
    Items.erase(kept, Items.end());
    Changed();
    return removed;
}

int TLetterList::IndexOf(const TLetter* letter) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == letter)
            return static_cast<int>(i);
    return -1;
}

int TLetterList::UnreadCount() const {
    int unread = 0;
    const std::size_t count = Items.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kFetchAhead < count)
            __builtin_prefetch(&Items[i + kFetchAhead]->Read);
        unread += Items[i]->Read == 0 ? 1 : 0;
    }
    return unread;
}

// TSortedTextList

namespace {

bool LessCI(const std::string& a, const std::string& b) {
    return CompareTextCI(a, b) < 0;
}

} // namespace

int TSortedTextList::Add(const std::string& text) {
    const auto at = std::lower_bound(Items.begin(), Items.end(), text, LessCI);
    if (at != Items.end() && SameTextCI(*at, text))
        return -1;
    return static_cast<int>(Items.insert(at, text) - Items.begin());
}

int TSortedTextList::IndexOf(std::string_view text) const {
    const auto at = std::lower_bound(Items.begin(), Items.end(), text,
                                     [](const std::string& a, std::string_view b) { return CompareTextCI(a, b) < 0; });
    if (at != Items.end() && SameTextCI(*at, text))
        return static_cast<int>(at - Items.begin());
    return -1;
}

void TSortedTextList::Assign(std::vector<std::string> texts) {
    // A stable sort keeps equal entries in their given order, so unique keeps the first.
    std::stable_sort(texts.begin(), texts.end(), LessCI);
    texts.erase(std::unique(texts.begin(), texts.end(),
                            [](const std::string& a, const std::string& b) { return SameTextCI(a, b); }),
                texts.end());
    Items = std::move(texts);
}

// TKMailBox

std::string MailFilePath(const std::string& login) {
    return UserFolder(login) + "/kmail.bin";
}

TKMailBox::TKMailBox(const std::string& login)
    : TKMailBox(login, MailFilePath(login)) {}

TKMailBox::TKMailBox(const std::string& /*login*/, const std::string& fileName)
    : FileName(fileName)
    , Order(std::make_shared<SaveOrder>()) {}

void TKMailBox::ReadFolder(RecordReader& file, TLetterList& folder, LetterRead how) {
    folder.Changed();
    const std::int32_t count = ReadInt(file);
    if (count <= 0)
        return;
    if (how == LetterRead::Skipped) {
        // The same checks as a read, in the same order: a damaged file fails alike.
        for (std::int32_t i = 0; i < count; ++i) {
            file.Skip(4); // Id
            for (int text = 0; text < 4; ++text)
                SkipString(file);
            file.Skip(8 + 8 + 1 + 1); // Time, TimeSent, Read, SaveOnly
        }
        return;
    }
    // A damaged count must not reserve more than the file can hold.
    folder.Reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file.Remaining() / kLetterRecordMin)));
    for (std::int32_t i = 0; i < count; ++i) {
        // Filled in place: the texts are copied once, from the file's bytes.
        auto letter = std::make_unique<TLetter>(0.0);
        letter->Id = ReadInt(file);
        ReadString(file, letter->Title);
        if (how == LetterRead::Whole)
            ReadString(file, letter->Text);
        else
            SkipString(file);
        ReadString(file, letter->From);
        ReadString(file, letter->To);
        letter->Time = ReadDouble(file);
        letter->TimeSent = ReadDouble(file);
        letter->Read = ReadByte(file);
        letter->SaveOnly = ReadByte(file);
        letter->Folder = &folder;
        folder.Items.push_back(std::move(letter));
    }
}

void TKMailBox::Clear() {
    for (TLetterList* folder : {&Inbox, &Outbox, &Sent, &Deleted})
        folder->Clear();
    Contacts.Clear();
    RecentTo.clear();
    RecentTitles.clear();
}

void TKMailBox::Load() {
    const LetterRead whole[4] = {LetterRead::Whole, LetterRead::Whole, LetterRead::Whole, LetterRead::Whole};
    Read(whole, false);
}

void TKMailBox::LoadListing(const TLetterList* folder, bool texts) {
    // Before the file is opened: even a store left as it was is no longer known whole.
    FPartial = true;
    const TLetterList* folders[4] = {&Inbox, &Outbox, &Sent, &Deleted};
    LetterRead how[4];
    for (int i = 0; i < 4; ++i)
        how[i] = folders[i] != folder ? LetterRead::Skipped : texts ? LetterRead::Whole : LetterRead::WithoutText;
    Read(how, true);
}

void TKMailBox::Read(const LetterRead (&how)[4], bool partial) {
    // A listing touches a few bytes of each record: read through a buffer, the
    // file streams through the cache, where a mapping waits on every page.
    RecordReader file(FileName, partial ? RecordReader::Access::Streamed : RecordReader::Access::Mapped);
    std::int32_t version = 0;
    if (!ReadHeader(file, version))
        return;
    // Any version is read with the same layout.

    // The whole store is replaced, so after a fault it holds exactly what was read.
    Clear();
    FPartial = partial;

    TLetterList* folders[4] = {&Inbox, &Outbox, &Sent, &Deleted};
    for (int i = 0; i < 4; ++i)
        ReadFolder(file, *folders[i], how[i]);

    std::vector<std::string> contacts;
    try {
        ReadTexts(file, contacts);
    } catch (...) {
        Contacts.Assign(std::move(contacts));
        throw;
    }
    Contacts.Assign(std::move(contacts));
    ReadTexts(file, RecentTo);
    ReadTexts(file, RecentTitles);
}

void TKMailBox::RefusePartial() const {
    if (FPartial)
        throw Exception(WriteErrorText());
}

void TKMailBox::WriteFolder(RecordWriter& file, const TLetterList& folder) {
    WriteInt(file, folder.Count());
    for (const auto& letter : folder.Items) {
        // A record is put together in the writer's buffer as a snapshot does it;
        // only one larger than the buffer goes field by field.
        const std::size_t size = LetterRecordBytes(*letter);
        if (char* at = file.Room(size))
            ByteSink(at, size).Letter(*letter);
        else
            WriteLetter(file, *letter);
    }
}

void TKMailBox::Save() const {
    RefusePartial();
    const std::uint64_t ticket = Order->TakeTicket();
    RecordWriter file(FileName, WriteErrorText());
    WriteHeader(file);
    for (const TLetterList* folder : {&Inbox, &Outbox, &Sent, &Deleted})
        WriteFolder(file, *folder);
    WriteStringList(file, Contacts.Strings());
    WriteStringList(file, RecentTo);
    WriteStringList(file, RecentTitles);
    file.Commit(*Order, ticket);
}

int TKMailBox::CopyInbox(TKMailSnapshot& into, int count) const {
    if (!into.Data)
        return -1;
    if (into.Source != this || into.InboxGeneration != Inbox.Generation()) {
        into.Forget();
        ByteSink head(into.Data.get(), into.Capacity);
        if (!head.Fits(kInboxCountAt + 4))
            return -1;
        head.Text(kRecordMagic);
        head.Int(kRecordVersion);
        head.Int(Inbox.Count()); // written again with the rest: letters may join meanwhile
        into.Source = this;
        into.InboxGeneration = Inbox.Generation();
        into.InboxEnd = static_cast<std::size_t>(head.Position() - into.Data.get());
        // Room for the letters that join meanwhile: growing it at the last call
        // would copy every offset there.
        into.FlagsAt.reserve(Inbox.Items.size() + Inbox.Items.size() / 8 + 1024);
    }
    char* data = into.Data.get();
    ByteSink sink(data + into.InboxEnd, into.Capacity - into.InboxEnd);
    const int end = Inbox.Count() - into.InboxLetters <= count ? Inbox.Count() : into.InboxLetters + count;
    for (int i = into.InboxLetters; i < end; ++i) {
        if (!sink.Letter(*Inbox.Items[static_cast<std::size_t>(i)])) {
            into.Forget();
            return -1;
        }
        // The record ends with Read and SaveOnly.
        into.FlagsAt.push_back(static_cast<std::size_t>(sink.Position() - data) - 2);
    }
    into.InboxLetters = end;
    into.InboxEnd = static_cast<std::size_t>(sink.Position() - data);
    return Inbox.Count() - end;
}

bool TKMailBox::FillInbox(TKMailSnapshot& into, int count) const {
    // Without memory (or room) TakeSnapshot does it all later.
    return CopyInbox(into, count) <= 0;
}

bool TKMailBox::WriteBytes(TKMailSnapshot& into) const {
    if (CopyInbox(into, Inbox.Count()) < 0)
        return false;
    char* data = into.Data.get();
    ByteSink(data + kInboxCountAt, 4).Int(Inbox.Count());
    const std::size_t inbox = Inbox.Items.size();
    for (std::size_t i = 0; i < inbox; ++i) {
        if (i + kFetchAhead < inbox) {
            __builtin_prefetch(&Inbox.Items[i + kFetchAhead]->Read);
            __builtin_prefetch(data + into.FlagsAt[i + kFetchAhead], 1);
        }
        const TLetter& letter = *Inbox.Items[i];
        data[into.FlagsAt[i]] = static_cast<char>(letter.Read);
        data[into.FlagsAt[i] + 1] = static_cast<char>(letter.SaveOnly);
    }
    ByteSink sink(data + into.InboxEnd, into.Capacity - into.InboxEnd);
    for (const TLetterList* folder : {&Outbox, &Sent, &Deleted}) {
        if (!sink.Fits(4))
            return false;
        sink.Int(folder->Count());
        for (const auto& letter : folder->Items)
            if (!sink.Letter(*letter))
                return false;
    }
    if (!sink.Texts(Contacts.Strings()) || !sink.Texts(RecentTo) || !sink.Texts(RecentTitles))
        return false;
    into.Size = static_cast<std::size_t>(sink.Position() - data);
    return true;
}

std::size_t TKMailBox::SnapshotBytes() const {
    std::size_t size = 4 + std::char_traits<char>::length(kRecordMagic) + 4;
    for (const TLetterList* folder : {&Inbox, &Outbox, &Sent, &Deleted}) {
        size += 4;
        for (const auto& letter : folder->Items)
            size += LetterRecordBytes(*letter);
    }
    return size + ByteSink::TextsBytes(Contacts.Strings()) + ByteSink::TextsBytes(RecentTo) +
           ByteSink::TextsBytes(RecentTitles);
}

bool TKMailBox::TakeSnapshotIfRoom(TKMailSnapshot& into) const {
    RefusePartial();
    if (!WriteBytes(into))
        return false;
    into.FileName = FileName;
    into.Order = Order;
    into.Ticket = Order->TakeTicket();
    return true;
}

void TKMailBox::TakeSnapshot(TKMailSnapshot& into) const {
    // One pass into the prepared memory; only a store that outgrew it is measured
    // and written again into memory of the exact size.
    if (TakeSnapshotIfRoom(into))
        return;
    into.Allocate(SnapshotBytes());
    into.Forget();
    TakeSnapshotIfRoom(into);
}

void TakeSnapshotFromWorker(const TKMailBox& box, TKMailSnapshot& saved, const TMainThreadCall& slice,
                            const TMainThreadCall& sync, const std::function<void()>& last) {
    for (;;) {
        for (bool filled = false; !filled;)
            slice([&] { filled = box.FillInbox(saved, kInboxFillSlice); });
        bool taken = false;
        std::size_t needed = 0;
        sync([&] {
            taken = box.TakeSnapshotIfRoom(saved);
            if (!taken)
                needed = box.SnapshotBytes();
            else if (last)
                last();
        });
        if (taken)
            return;
        saved.Prepare(needed + needed / 64 + kSnapshotSlack);
    }
}

TKMailSnapshot TKMailBox::TakeSnapshot() const {
    TKMailSnapshot snapshot;
    TakeSnapshot(snapshot);
    return snapshot;
}

void TKMailSnapshot::Prepare(std::size_t bytes) {
    if (bytes == 0)
        return;
    Allocate(bytes);
    // Fresh memory costs a page fault per page on first touch: pay it here.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
    for (std::size_t at = 0; at < bytes; at += step)
        Data[at] = 0;
    Data[bytes - 1] = 0;
}

void TKMailSnapshot::Allocate(std::size_t bytes) {
    Data.reset(); // the old memory goes before the new is taken
    Data = std::unique_ptr<char[], Release>(new char[bytes], Release{bytes});
    Capacity = bytes;
    Forget();
}

void TKMailSnapshot::Release::operator()(char* data) const {
    // The whole pages inside the block are dropped a megabyte per call, so that
    // no call holds the locks long; freeing the block then has little left to do.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const auto page = static_cast<std::uintptr_t>(pageSize > 0 ? pageSize : 4096);
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + Bytes) & ~(page - 1);
    for (std::uintptr_t at = first; at < end; at += kChunk)
        ::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kChunk, end - at), MADV_DONTNEED);
    delete[] data;
}

void TKMailSnapshot::Write() const {
    if (!Order)
        throw Exception(WriteErrorText());
    WriteRecordBytes(FileName, WriteErrorText(), Data.get(), Size, *Order, Ticket);
}
