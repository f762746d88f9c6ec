/*
 * Keeps the user's send marks in memory and stores them as one record file. Load parses the file
 * into a fresh vector. TakeSnapshot serializes the vector together with a ticket from the shared
 * SaveOrder, so Write can put the bytes on disk later, even from another thread, in their proper
 * order. A mark is either on its way or accepted. Add, Remove and Has touch only on-its-way marks,
 * Accept turns one into the item's accepted mark, and RemoveAccepted and Prune drop marks of the
 * two states. Items are matched by operator==, which ignores state; the last functions build the
 * texts the user reads about such items.
 */
#include "core/workers/sendmarks.h"

#include "core/error.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/stat.h>

namespace {

// Follows the common header: tells this file from every other record file.
constexpr const char* kMarksMagic = "QuorvelSending";
// The file's name inside the user's folder; SendMarksPath joins the two.
constexpr const char* kMarksName = "sending.bin";
// Appended to FileName by Load when it sets an unreadable file aside.
constexpr const char* kDamagedSuffix = ".damaged";

// FNV-1a: stable across runs and builds, which std::hash is not.
std::uint64_t HashOfText(const std::string& text) {
    // Each byte is XORed into the hash and then multiplied by the prime, so equal texts give equal
    // hashes in every run and build.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // The cast makes bytes above 127 hash the same whether char is signed or not.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

[[noreturn]] void Damaged() {
    // Every parse failure in Load comes here, so the single catch there renames the file; that
    // catch replaces this message with DamagedMarksText.
    throw Exception(ReadErrorText());
}

// The kinds on disk: an accepted mark is told apart by its own values, so the
// files of earlier builds (1 and 2 only) load as they are.
constexpr std::int32_t kAcceptedKind = 2;

// Used only by RemoveAccepted: unlike operator== it also needs equal Accepted and Left, so a mark
// accepted again with another Left after the store save was taken is not dropped.
bool SameState(const TSendMark& a, const TSendMark& b) {
    return a == b && a.Accepted == b.Accepted && a.Left == b.Left;
}

} // namespace

TSendMark TSendMark::Entry(std::int32_t postId) {
    TSendMark mark;
    mark.Kind = smEntry;
    mark.PostId = postId;
    return mark;
}

// Keeps only a hash of the text, so the letter is known again after a reload without storing its
// body; Accepted and Left stay at their defaults.
TSendMark TSendMark::Letter(TDateTime time, const std::string& to, const std::string& title, const std::string& text) {
    TSendMark mark;
    mark.Kind = smLetter;
    mark.Time = time;
    mark.To = to;
    mark.Title = title;
    mark.TextHash = HashOfText(text);
    return mark;
}

// Kind is checked first, so an entry never matches a letter even when stray fields agree; entries
// then match by PostId alone.
bool TSendMark::operator==(const TSendMark& other) const {
    if (Kind != other.Kind)
        return false;
    if (Kind == smEntry)
        return PostId == other.PostId;
    // Time is compared bit for bit, so a time read back from the file matches the one written;
    // with memcmp, 0.0 and -0.0 differ and a NaN matches itself.
    return std::memcmp(&Time, &other.Time, sizeof Time) == 0 && To == other.To && Title == other.Title &&
           TextHash == other.TextHash;
}

void TSendMarksSnapshot::Write() const {
    // Only TakeSnapshot sets Order; a default-made snapshot has none and raises here instead of
    // writing outside the ordering.
    if (!Order || !MakeFolders(FolderOf(FileName)))
        throw Exception(WriteErrorText());
    // The ticket was taken together with the bytes, and it is what keeps this write in its place
    // among other snapshots of the same file.
    WriteRecordBytes(FileName, WriteErrorText(), Bytes.data(), Bytes.size(), *Order, Ticket);
}

TSendMarks::TSendMarks(std::string fileName)
    : FileName(std::move(fileName))
    , Order(std::make_shared<SaveOrder>()) {}

void TSendMarks::Load() {
    // Cleared first, so after any throw or a missing file the memory holds no marks.
    Marks.clear();
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is not S_ISREG and counts as damaged; any
    // lstat failure, a missing file included, just leaves no marks.
    if (::lstat(FileName.c_str(), &st) != 0)
        return;
    std::vector<TSendMark> read;
    try {
        if (!S_ISREG(st.st_mode))
            Damaged();
        RecordReader file(FileName);
        std::int32_t version = 0;
        // Both the common header and the magic text must match, or the file counts as damaged.
        if (!ReadHeader(file, version) || ReadString(file) != kMarksMagic)
            Damaged();
        const std::int32_t count = ReadInt(file);
        if (count < 0)
            Damaged();
        for (std::int32_t i = 0; i < count; ++i) {
            TSendMark mark;
            std::int32_t kind = ReadInt(file);
            // An accepted mark is stored with kAcceptedKind added: 3 is an accepted entry and 4 an
            // accepted letter, while 1 and 2 are on-its-way marks. A stored 5 becomes 3 here and
            // is refused below.
            if (kind > kAcceptedKind) {
                mark.Accepted = true;
                kind -= kAcceptedKind;
            }
            if (kind == TSendMark::smEntry) {
                mark.PostId = ReadInt(file);
            } else if (kind == TSendMark::smLetter) {
                mark.Time = ReadDouble(file);
                mark.To = ReadString(file);
                mark.Title = ReadString(file);
                // The 64-bit hash is stored as two ints with the low half first; both are taken as
                // unsigned, so the sign of the low half cannot spread into the high bits.
                const auto low = static_cast<std::uint32_t>(ReadInt(file));
                const auto high = static_cast<std::uint32_t>(ReadInt(file));
                mark.TextHash = (std::uint64_t(high) << 32) | low;
                // Only an accepted letter carries Left, and a negative count makes the file
                // damaged; an accepted entry keeps Left at 0.
                if (mark.Accepted && (mark.Left = ReadInt(file)) < 0)
                    Damaged();
            } else {
                Damaged();
            }
            mark.Kind = static_cast<TSendMark::TKind>(kind);
            read.push_back(std::move(mark));
        }
        // Bytes left over after the last mark also count as damage.
        if (file.Remaining() != 0)
            Damaged();
    } catch (const Exception&) {
        // Out of the way of the next login, and of the next save.
        std::rename(FileName.c_str(), (FileName + kDamagedSuffix).c_str());
        // Any parse error reaches the user as DamagedMarksText; the partly read vector is dropped.
        throw Exception(DamagedMarksText());
    }
    // Only a file read to its very end replaces the marks.
    Marks = std::move(read);
}

TSendMarksSnapshot TSendMarks::TakeSnapshot() const {
    RecordBuffer bytes;
    bytes.Header();
    bytes.Text(kMarksMagic);
    bytes.Int(static_cast<std::int32_t>(Marks.size()));
    for (const TSendMark& mark : Marks) {
        // Mirrors Load: 1 or 2, plus kAcceptedKind for an accepted mark, e.g. an accepted letter
        // is written as 4.
        bytes.Int(mark.Kind + (mark.Accepted ? kAcceptedKind : 0));
        if (mark.Kind == TSendMark::smEntry) {
            bytes.Int(mark.PostId);
            continue;
        }
        bytes.Double(mark.Time);
        bytes.Text(mark.To);
        bytes.Text(mark.Title);
        // Low half, then high half, each cut through uint32 to fit an int32 field; e.g. hash
        // 0x0000000100000002 writes 2, then 1.
        bytes.Int(static_cast<std::int32_t>(static_cast<std::uint32_t>(mark.TextHash)));
        bytes.Int(static_cast<std::int32_t>(static_cast<std::uint32_t>(mark.TextHash >> 32)));
        if (mark.Accepted)
            bytes.Int(mark.Left);
    }
    TSendMarksSnapshot snapshot;
    snapshot.FileName = FileName;
    snapshot.Bytes = std::move(bytes.Data);
    snapshot.Order = Order;
    // The ticket is taken here, while the marks are still on the main thread, so the ticket order
    // follows the order of changes even when Write runs later elsewhere.
    snapshot.Ticket = Order->TakeTicket();
    return snapshot;
}

void TSendMarks::Save() const {
    TakeSnapshot().Write();
}

bool TSendMarks::Has(const TSendMark& mark) const {
    return std::any_of(Marks.begin(), Marks.end(),
                       [&](const TSendMark& held) { return !held.Accepted && held == mark; });
}

void TSendMarks::Add(const TSendMark& mark) {
    // Has looks only at on-its-way marks, so an item may hold an accepted mark and an on-its-way
    // mark at once, but never two on-its-way marks.
    if (Has(mark))
        return;
    Marks.push_back(mark);
    // The stored copy's state is reset, whatever state the caller passed.
    Marks.back().Accepted = false;
    Marks.back().Left = 0;
}

void TSendMarks::Remove(const TSendMark& mark) {
    Marks.erase(std::remove_if(Marks.begin(), Marks.end(),
                               [&](const TSendMark& held) { return !held.Accepted && held == mark; }),
                Marks.end());
}

void TSendMarks::Accept(const TSendMark& mark, std::int32_t left) {
    // The on-its-way mark goes first, so the find below, which ignores state, can only hit an
    // accepted mark the item already has; that mark is reused before a new one is added.
    Remove(mark);
    const auto held = std::find(Marks.begin(), Marks.end(), mark);
    TSendMark& accepted = held != Marks.end() ? *held : Marks.emplace_back(mark);
    accepted.Accepted = true;
    // Left has a meaning only for letters; entries keep 0, as Load expects.
    accepted.Left = mark.Kind == TSendMark::smLetter ? left : 0;
}

std::vector<TSendMark> TSendMarks::AcceptedMarks() const {
    // Copies, so the caller can hand them back to RemoveAccepted after a store save, even if marks
    // change in the meantime.
    std::vector<TSendMark> accepted;
    std::copy_if(Marks.begin(), Marks.end(), std::back_inserter(accepted),
                 [](const TSendMark& mark) { return mark.Accepted; });
    return accepted;
}

bool TSendMarks::HasAccepted(TSendMark::TKind kind) const {
    return std::any_of(Marks.begin(), Marks.end(),
                       [kind](const TSendMark& mark) { return mark.Accepted && mark.Kind == kind; });
}

void TSendMarks::RemoveAccepted(const std::vector<TSendMark>& covered) {
    Marks.erase(std::remove_if(Marks.begin(), Marks.end(),
                               [&](const TSendMark& held) {
                                   // E.g. a letter accepted with Left 1, then accepted again with
                                   // Left 0 before the save ends, is kept: the covered copy still
                                   // says 1.
                                   return held.Accepted &&
                                          std::any_of(covered.begin(), covered.end(),
                                                      [&](const TSendMark& mark) { return SameState(held, mark); });
                               }),
                Marks.end());
}

void TSendMarks::Prune(TSendMark::TKind kind, const std::function<bool(const TSendMark&)>& present) {
    Marks.erase(
        std::remove_if(Marks.begin(), Marks.end(),
                       [&](const TSendMark& mark) { return !mark.Accepted && mark.Kind == kind && !present(mark); }),
        Marks.end());
}

std::string SendMarksPath(const std::string& login) {
    return UserFolder(login) + "/" + kMarksName;
}

std::string DamagedMarksText() {
    return Cp("Файл отметок отправки (sending.bin) повреждён и отложен как sending.bin.damaged. Письма и записи, "
              "ответ на отправку которых не пришёл, больше не отмечены: проверьте «Отправленные» у получателей и "
              "свой журнал, прежде чем отправлять их снова.");
}

std::string MaybeSentText() {
    return Cp("возможно, уже отправлено");
}

std::string ResendQuestion(const TResendQuery& query) {
    // Letters and entries differ in grammatical gender, hence two phrasings; each embeds
    // MaybeSentText so the question quotes the caption shown in the lists.
    if (query.Letter)
        return query.Name + Cp(" отмечено «") + MaybeSentText() +
               Cp("»: сервис мог уже получить его. Отправить его ещё раз?");
    return query.Name + Cp(" отмечена «") + MaybeSentText() +
           Cp("»: она могла уже появиться в журнале. Опубликовать её ещё раз?");
}

std::string ResendRefusal(const TResendQuery& query) {
    if (query.Letter)
        return query.Name + Cp(" не отправлено: оно отмечено «") + MaybeSentText() +
               Cp("», сервис мог уже получить его. Чтобы отправить его снова, добавьте --resend.");
    return query.Name + Cp(" не опубликована: она отмечена «") + MaybeSentText() +
           Cp("», она могла уже появиться в журнале. Чтобы опубликовать её снова, добавьте --resend.");
}

std::string UnknownOutcomeText(const TResendQuery& query) {
    if (query.Letter)
        return query.Name +
               Cp(" могло уже дойти до сервиса: ответ на запрос не пришёл. Оно осталось в «Исходящих» с "
                  "отметкой «") +
               MaybeSentText() + Cp("»; спросите получателя, прежде чем отправить его снова.");
    return query.Name +
           Cp(" могла уже появиться в журнале: ответ на запрос не пришёл. Она осталась в списке с "
              "отметкой «") +
           MaybeSentText() + Cp("»; проверьте журнал, прежде чем публиковать её снова.");
}
