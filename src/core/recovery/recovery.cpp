/*
 * Saves what an open editor holds in record files named recovery-*.bin and finds them again at the
 * next login. SaveRecovery and LoadRecovery write and read the same fields in the same order, with
 * the entry or letter part chosen by Kind, so a change to one must be made in the other.
 * FindRecoveries reads every such regular file, oldest first, and moves an unreadable one to a
 * .damaged name through SetAside so it is reported once. RemoveRecoveryFiles deletes both kinds of
 * name.
 */
#include "core/recovery/recovery.h"

#include "core/error.h"
#include "core/storage/recordfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows the common header: tells these files from every other record file.
constexpr const char* kRecoveryMagic = "QuorvelRecovery";
constexpr const char* kPrefix = "recovery-";
constexpr const char* kSuffix = ".bin";
constexpr const char* kDamagedSuffix = ".damaged";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

[[noreturn]] void Damaged() {
    throw Exception(ReadErrorText());
}

void WriteFlag(RecordWriter& file, bool value) {
    WriteByte(file, value ? 1 : 0);
}

// Only 0 or 1 is a flag; any other byte marks the file damaged.
bool ReadFlag(RecordReader& file) {
    const std::uint8_t value = ReadByte(file);
    if (value > 1)
        Damaged();
    return value != 0;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives no names; "." and ".." come back with the rest and fail
    // the name tests of the callers.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

bool IsRegularFile(const std::string& path, struct stat& st) {
    // lstat does not follow a link, so a symlink to a file does not count as regular here.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// path + ".damaged", then path + ".2.damaged" and so on.
std::string DamagedName(const std::string& path, int n) {
    // n = 1 gives "x.bin.damaged", n = 2 gives "x.bin.2.damaged".
    return path + (n == 1 ? std::string() : "." + std::to_string(n)) + kDamagedSuffix;
}

// True for a name DamagedName gives a recovery file.
bool IsDamagedName(const std::string& name) {
    if (!EndsWith(name, kDamagedSuffix))
        return false;
    std::string base = name.substr(0, name.size() - std::strlen(kDamagedSuffix));
    // A last dot followed by at least one digit and nothing else marks the counter:
    // "recovery-7-3.bin.2.damaged" loses ".damaged" and then ".2". In "recovery-7-3.bin.damaged"
    // the part after the last dot is "bin", so the base stays.
    const auto dot = base.rfind('.');
    if (dot != std::string::npos && dot + 1 < base.size() &&
        base.find_first_not_of("0123456789", dot + 1) == std::string::npos)
        base.erase(dot);
    return IsRecoveryFileName(base);
}

// Sets a damaged file aside under a name of its own: an earlier one is never
// overwritten, and a name that is taken (by a folder, say) does not leave the file
// where every later login finds it again.
void SetAside(const std::string& path) {
    // When all 1000 names are taken, the loop ends and the file stays where it is.
    for (int n = 1; n <= 1000; ++n) {
        const std::string target = DamagedName(path, n);
        // link never replaces what is there.
        if (::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            return;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: a rename, only onto a free name.
        struct stat st {};
        // The rename is tried only when lstat finds nothing at target; either way the walk ends
        // here.
        if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT)
            ::rename(path.c_str(), target.c_str());
        return;
    }
}

} // namespace

bool TRecovery::operator==(const TRecovery& other) const {
    // LetterTime is compared by its bytes, so a NaN equals the same NaN while 0.0 and -0.0 differ.
    return Kind == other.Kind && Title == other.Title && Text == other.Text && PostId == other.PostId &&
           AttachName == other.AttachName && CurrentMusic == other.CurrentMusic && Private == other.Private &&
           NotSend == other.NotSend && NoComments == other.NoComments && AttachFile == other.AttachFile &&
           To == other.To && OutboxIndex == other.OutboxIndex &&
           std::memcmp(&LetterTime, &other.LetterTime, sizeof LetterTime) == 0 && SaveOnly == other.SaveOnly;
}

bool IsRecoveryFileName(const std::string& name) {
    // The name must be longer than "recovery-" and ".bin" together: "recovery-.bin" fails,
    // "recovery-1.bin" passes.
    return name.size() > std::strlen(kPrefix) + std::strlen(kSuffix) && StartsWith(name, kPrefix) &&
           EndsWith(name, kSuffix);
}

std::string NewRecoveryPath(const std::string& folder) {
    // The process id and a counter keep the editors of one run apart; the
    // existence test, names left by an earlier run with the same id.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        const std::string path = folder + "/" + kPrefix + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1) + 1) + kSuffix;
        struct stat st {};
        // Any lstat failure counts as a free name, not only a missing file.
        if (::lstat(path.c_str(), &st) != 0)
            return path;
    }
}

void SaveRecovery(const std::string& path, const TRecovery& content) {
    RecordWriter file(path, WriteErrorText());
    WriteHeader(file);
    WriteString(file, kRecoveryMagic);
    WriteInt(file, content.Kind);
    WriteString(file, content.Title);
    WriteString(file, content.Text);
    // The other kind's fields are not written, and LoadRecovery leaves them at their defaults.
    if (content.Kind == TRecovery::rkEntry) {
        WriteInt(file, content.PostId);
        WriteString(file, content.AttachName);
        WriteString(file, content.CurrentMusic);
        WriteFlag(file, content.Private);
        WriteFlag(file, content.NotSend);
        WriteFlag(file, content.NoComments);
        WriteFlag(file, content.AttachFile);
    } else {
        WriteString(file, content.To);
        WriteInt(file, content.OutboxIndex);
        WriteDouble(file, content.LetterTime);
        // SaveOnly is written as 0 or 1 whatever its value, which is what ReadFlag accepts on the
        // way back.
        WriteByte(file, content.SaveOnly ? 1 : 0);
    }
    file.Commit();
}

TRecovery LoadRecovery(const std::string& path) {
    RecordReader file(path);
    std::int32_t version = 0;
    if (!ReadHeader(file, version) || ReadString(file) != kRecoveryMagic)
        Damaged();
    TRecovery content;
    const std::int32_t kind = ReadInt(file);
    if (kind != TRecovery::rkEntry && kind != TRecovery::rkLetter)
        Damaged();
    content.Kind = static_cast<TRecovery::TKind>(kind);
    content.Title = ReadString(file);
    content.Text = ReadString(file);
    if (content.Kind == TRecovery::rkEntry) {
        content.PostId = ReadInt(file);
        content.AttachName = ReadString(file);
        content.CurrentMusic = ReadString(file);
        content.Private = ReadFlag(file);
        content.NotSend = ReadFlag(file);
        content.NoComments = ReadFlag(file);
        content.AttachFile = ReadFlag(file);
    } else {
        content.To = ReadString(file);
        content.OutboxIndex = ReadInt(file);
        content.LetterTime = ReadDouble(file);
        content.SaveOnly = ReadFlag(file) ? 1 : 0;
    }
    // Bytes left over after the last field make the file damaged.
    if (file.Remaining() != 0)
        Damaged();
    return content;
}

TRecoveryScan FindRecoveries(const std::string& folder) {
    struct Candidate {
        std::string Path;
        struct timespec Time;
    };
    std::vector<Candidate> candidates;
    for (const std::string& name : NamesIn(folder)) {
        if (!IsRecoveryFileName(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (IsRegularFile(path, st))
            candidates.push_back({path, st.st_mtim});
    }
    // Oldest modification time first, by seconds then nanoseconds; equal times fall back to the
    // path, so the order is fixed.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.Time.tv_sec != b.Time.tv_sec)
            return a.Time.tv_sec < b.Time.tv_sec;
        if (a.Time.tv_nsec != b.Time.tv_nsec)
            return a.Time.tv_nsec < b.Time.tv_nsec;
        return a.Path < b.Path;
    });
    TRecoveryScan scan;
    for (const Candidate& candidate : candidates) {
        try {
            scan.Found.push_back({candidate.Path, LoadRecovery(candidate.Path)});
        } catch (const Exception&) {
            // Kept for a look, out of the way of the next login.
            SetAside(candidate.Path);
            // The original path goes into Damaged even when SetAside could not move the file.
            scan.Damaged.push_back(candidate.Path);
        }
    }
    return scan;
}

void RemoveRecoveryFiles(const std::string& folder) {
    for (const std::string& name : NamesIn(folder)) {
        // Both live and set-aside files go, but only regular ones; a symlink with such a name is
        // kept.
        if (!IsRecoveryFileName(name) && !IsDamagedName(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (IsRegularFile(path, st))
            ::unlink(path.c_str());
    }
}
