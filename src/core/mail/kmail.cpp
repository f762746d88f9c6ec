#include "core/mail/kmail.h"

#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Fixed bytes of a letter record: Id, four string lengths, two date-times, two bytes.
constexpr std::uint64_t kLetterRecordMin = 38;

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

// Reads a list count and its strings into list; the strings read before a
// fault are kept there when the read error leaves.
void ReadTexts(RecordReader& file, std::vector<std::string>& list) {
    const std::int32_t count = ReadInt(file);
    for (std::int32_t i = 0; i < count; ++i)
        list.push_back(ReadString(file));
}

} // namespace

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
    Items.push_back(std::move(copy));
    return Count() - 1;
}

std::unique_ptr<TLetter> TLetterList::Remove(const TLetter* letter) {
    const int index = IndexOf(letter);
    if (index < 0)
        return nullptr;
    auto taken = std::move(Items[static_cast<std::size_t>(index)]);
    Items.erase(Items.begin() + index);
    return taken;
}

int TLetterList::IndexOf(const TLetter* letter) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == letter)
            return static_cast<int>(i);
    return -1;
}

int TLetterList::UnreadCount() const {
    return static_cast<int>(
        std::count_if(Items.begin(), Items.end(), [](const std::unique_ptr<TLetter>& l) { return l->Read == 0; }));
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
    : FileName(fileName) {}

void TKMailBox::ReadFolder(RecordReader& file, TLetterList& folder) {
    const std::int32_t count = ReadInt(file);
    if (count <= 0)
        return;
    // A damaged count must not reserve more than the file can hold.
    folder.Reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file.Remaining() / kLetterRecordMin)));
    for (std::int32_t i = 0; i < count; ++i) {
        TLetter letter(0.0);
        letter.Id = ReadInt(file);
        letter.Title = ReadString(file);
        letter.Text = ReadString(file);
        letter.From = ReadString(file);
        letter.To = ReadString(file);
        letter.Time = ReadDouble(file);
        letter.TimeSent = ReadDouble(file);
        letter.Read = ReadByte(file);
        letter.SaveOnly = ReadByte(file);
        folder.Add(std::move(letter));
    }
}

void TKMailBox::Load() {
    RecordReader file(FileName);
    std::int32_t version = 0;
    if (!ReadHeader(file, version))
        return;
    // Any version is read with the same layout.

    // The whole store is replaced, so after a fault it holds exactly what was read.
    for (TLetterList* folder : {&Inbox, &Outbox, &Sent, &Deleted})
        folder->Clear();
    Contacts.Clear();
    RecentTo.clear();
    RecentTitles.clear();

    for (TLetterList* folder : {&Inbox, &Outbox, &Sent, &Deleted})
        ReadFolder(file, *folder);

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

void TKMailBox::WriteFolder(RecordWriter& file, const TLetterList& folder) {
    WriteInt(file, folder.Count());
    for (const auto& letter : folder.Items)
        WriteLetter(file, *letter);
}

void TKMailBox::Save() const {
    RecordWriter file(FileName, WriteErrorText());
    WriteHeader(file);
    for (const TLetterList* folder : {&Inbox, &Outbox, &Sent, &Deleted})
        WriteFolder(file, *folder);
    WriteStringList(file, Contacts.Strings());
    WriteStringList(file, RecentTo);
    WriteStringList(file, RecentTitles);
    file.Commit();
}
