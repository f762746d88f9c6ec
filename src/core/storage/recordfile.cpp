/*
 * Reads and writes record files. RecordReader serves fields either from a read-only mapping of the
 * whole file or from a buffer it refills, and tracks its place as Consumed plus Next−Start so that
 * Remaining can bound string lengths. RecordWriter buffers bytes into a hidden temporary file
 * beside the target. Commit flushes, fsyncs, closes and renames that file over the target, then
 * syncs the folder and removes stale temporaries. The ticketed Commit checks a SaveOrder under its
 * lock, so an older save never replaces a newer file. Ints are 4 little-endian bytes; strings are
 * an int length followed by the bytes.
 */
#include "core/storage/recordfile.h"

#include "core/error.h"
#include "core/storage/fileio.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large: a big store then costs a write() per megabyte, not per 64 KB.
constexpr std::size_t kWriteBufferSize = 1 << 20;
constexpr std::uint64_t kReadBufferSize = 1 << 17;
// Files under 1 MB are read through the buffer even when Mapped is asked for.
constexpr std::uint64_t kMapAtLeast = 1 << 20;

void SyncFolder(const std::string& path) {
    // Fsyncing the folder makes the rename itself durable. A folder that cannot be opened is
    // skipped silently.
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

const char* const TempMark = ".quorvel-tmp.";

// Where a save writes before the rename: a hidden name of the program's own
// (".user.bin.quorvel-tmp.Ab3dE9"), which no user file has, so the clean-up
// below can never take a user's "user.bin.backup" for a leftover.
std::string TempNameFor(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path with no slash gets a temporary name in the current folder, matching FolderOf's ".".
    return folder + "." + name + TempMark + "XXXXXX";
}

// Temporary files that a killed save left behind are full-size partial copies;
// a save that succeeded removes those old enough that no live save can own them
// (a live one is written to continually).
void RemoveStaleTemps(const std::string& path) {
    constexpr std::time_t kStaleSeconds = 3600;
    const std::string folder = FolderOf(path);
    const auto slash = path.rfind('/');
    const std::string prefix = "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + TempMark;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names of exactly prefix plus six characters, the length mkostemp fills in, are
        // candidates.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        // lstat means a symlink is never followed or removed. With 3600 seconds, a temporary last
        // written two hours ago is removed and one written ten minutes ago stays.
        if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kStaleSeconds)
            ::unlink(candidate.c_str());
    }
    ::closedir(dir);
}

} // namespace

void ThrowReadError() {
    throw Exception(ReadErrorText());
}

const std::string& ReadErrorText() {
    static const std::string text = Cp("Ошибка чтения файла");
    return text;
}

const std::string& WriteErrorText() {
    static const std::string text = Cp("Ошибка записи файла");
    return text;
}

RecordReader::RecordReader(const std::string& path, Access access) {
    Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return;
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(Fd);
        Fd = -1;
        return;
    }
    FileSize = static_cast<std::uint64_t>(st.st_size);
    // The SIZE_MAX check keeps the size_t cast exact. When mmap fails, the reader falls through to
    // the buffered path.
    if (access == Access::Mapped && FileSize >= kMapAtLeast && FileSize <= SIZE_MAX) {
        // Read in place: a read() would copy the whole file once more before the
        // fields are copied out of it. The program replaces its files by rename,
        // never truncates them, so the mapped bytes stay.
        void* mapping =
            ::mmap(nullptr, static_cast<std::size_t>(FileSize), PROT_READ, MAP_PRIVATE | MAP_POPULATE, Fd, 0);
        if (mapping != MAP_FAILED) {
            Mapping = mapping;
            Start = Next = static_cast<const char*>(mapping);
            End = Start + FileSize;
            return;
        }
    }
    // A 300-byte file gets a 300-byte buffer, and a 5 MB streamed file gets 131072 bytes. An empty
    // file still gets 1 byte, so Buffer is never null.
    Capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(FileSize, 1, kReadBufferSize));
    Buffer.reset(new char[Capacity]);
    // The buffer starts empty, so the first Read goes through ReadSlow to Refill.
    Start = Next = End = Buffer.get();
}

RecordReader::~RecordReader() {
    if (Mapping)
        ::munmap(Mapping, static_cast<std::size_t>(FileSize));
    if (Fd >= 0)
        ::close(Fd);
}

bool RecordReader::Refill() {
    if (Mapping)
        return false;
    const std::size_t left = static_cast<std::size_t>(End - Next);
    // Consumed counts the bytes before Start, so moving the unread tail to the front adds the
    // Next−Start bytes already used.
    Consumed += static_cast<std::uint64_t>(Next - Start);
    std::memmove(Buffer.get(), Next, left);
    Next = Buffer.get();
    End = Next + left;
    for (;;) {
        const ssize_t n = ::read(Fd, Buffer.get() + left, Capacity - left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        End += n;
        return true;
    }
}

void RecordReader::ReadSlow(char* data, std::size_t size) {
    if (Fd < 0 || Mapping)
        ThrowReadError(); // a mapping holds the whole file: nothing more to read
    // A request this large could never fit in the buffer, so Refill would loop forever.
    if (size >= Capacity) {
        // Large enough to skip the buffer: what it holds first, then straight from the file.
        const std::size_t held = static_cast<std::size_t>(End - Next);
        std::memcpy(data, Next, held);
        data += held;
        size -= held;
        // The whole buffer counts as consumed: its held part was just copied out, and Start stays
        // at the buffer's start.
        Consumed += static_cast<std::uint64_t>(End - Start);
        Next = End = Buffer.get();
        while (size > 0) {
            const ssize_t n = ::read(Fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ThrowReadError();
            Consumed += static_cast<std::uint64_t>(n);
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return;
    }
    // Here size is below Capacity, so after Refill moves the tail to the front there is always
    // room to reach size.
    while (static_cast<std::size_t>(End - Next) < size)
        if (!Refill())
            ThrowReadError();
    std::memcpy(data, Next, size);
    Next += size;
}

void RecordReader::SkipSlow(std::size_t size) {
    // Checking Remaining first matters because lseek succeeds past the end and would not report a
    // short file.
    if (Fd < 0 || Mapping || size > Remaining())
        ThrowReadError();
    // What the buffer holds, then a seek past the rest.
    const std::size_t rest = size - static_cast<std::size_t>(End - Next);
    if (::lseek(Fd, static_cast<off_t>(rest), SEEK_CUR) < 0)
        ThrowReadError();
    Consumed += static_cast<std::uint64_t>(End - Start) + rest;
    Next = End = Buffer.get();
}

std::string RecordReader::ReadText(std::size_t size) {
    if (size <= static_cast<std::size_t>(End - Next)) {
        std::string text(Next, size);
        Next += size;
        return text;
    }
    std::string text(size, '\0');
    ReadSlow(text.data(), size);
    return text;
}

RecordWriter::RecordWriter(const std::string& path, std::string errorMessage)
    : Path(path)
    , TempPath(TempNameFor(path))
    , ErrorMessage(std::move(errorMessage)) {
    // mkostemp creates the file with mode 0600 and fills in the XXXXXX of TempPath in place.
    // Remove and rename then use that filled-in name.
    Fd = ::mkostemp(TempPath.data(), O_CLOEXEC);
    if (Fd < 0)
        throw Exception(ErrorMessage);
    // Pages are only touched as far as the file goes: a small file costs little.
    Buffer.reset(new char[kWriteBufferSize]);
    Capacity = kWriteBufferSize;
}

RecordWriter::~RecordWriter() {
    if (Fd >= 0)
        ::close(Fd);
    // Committed is also set when a ticketed Commit loses to a newer save, which has already
    // unlinked the file.
    if (!Committed)
        ::unlink(TempPath.c_str());
}

void RecordWriter::WriteSlow(const char* data, std::size_t size) {
    Flush();
    // Flushing first keeps bytes in order. A block at least a buffer's size goes straight to the
    // file; a smaller one starts the emptied buffer.
    if (size >= Capacity) {
        if (!Failed && !WriteFully(Fd, data, size))
            Failed = true;
        return;
    }
    std::memcpy(Buffer.get(), data, size);
    Used = size;
}

void RecordWriter::Flush() {
    // Failed is latched: after a failed write, later writes are skipped, and the error surfaces
    // only in Finish, so Write itself never throws.
    if (!Failed && Used > 0 && !WriteFully(Fd, Buffer.get(), Used))
        Failed = true;
    Used = 0;
}

void RecordWriter::Fail() {
    ::close(Fd);
    Fd = -1;
    ::unlink(TempPath.c_str());
    throw Exception(ErrorMessage);
}

void RecordWriter::Finish() {
    Flush();
    // The data must reach disk before the rename, or a crash could leave the renamed file empty or
    // partial.
    if (Failed || ::fsync(Fd) != 0)
        Fail();
    const int fd = Fd;
    Fd = -1;
    // Fd is cleared before close, so the destructor never closes the descriptor twice, whether
    // close fails or not.
    if (::close(fd) != 0) {
        ::unlink(TempPath.c_str());
        throw Exception(ErrorMessage);
    }
}

void RecordWriter::Replace() {
    // The rename is atomic only within one file system, which is why the temporary file lives
    // beside the target.
    if (::rename(TempPath.c_str(), Path.c_str()) != 0) {
        ::unlink(TempPath.c_str());
        throw Exception(ErrorMessage);
    }
    Committed = true;
}

void RecordWriter::Commit() {
    Finish();
    Replace();
    SyncFolder(Path);
    RemoveStaleTemps(Path);
}

void RecordWriter::Commit(SaveOrder& order, std::uint64_t ticket) {
    Finish();
    {
        std::lock_guard<std::mutex> guard(order.CommitLock);
        // If save 5 renamed first, Committed is 5. Save 4 then finishes, finds 4 <= 5 and discards
        // its file.
        if (ticket <= order.Committed) {
            ::unlink(TempPath.c_str());
            Committed = true;
            return;
        }
        Replace();
        order.Committed = ticket;
    }
    // The sync and cleanup run outside the lock, so other saves' renames do not wait for the disk.
    SyncFolder(Path);
    RemoveStaleTemps(Path);
}

void WriteRecordBytes(const std::string& path, const std::string& errorMessage, const char* bytes, std::size_t size,
                      SaveOrder& order, std::uint64_t ticket) {
    RecordWriter file(path, errorMessage);
    file.Write(bytes, size);
    file.Commit(order, ticket);
}

void WriteInt(RecordWriter& file, std::int32_t value) {
    // The uint32 cast gives the two's-complement bytes: -1 is FF FF FF FF, and 258 is 02 01 00 00.
    const auto u = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    file.Write(bytes, 4);
}

void WriteByte(RecordWriter& file, std::uint8_t value) {
    file.Write(&value, 1);
}

void WriteString(RecordWriter& file, const std::string& text) {
    WriteInt(file, static_cast<std::int32_t>(text.size()));
    file.Write(text.data(), text.size());
}

std::string ReadString(RecordReader& file) {
    const std::int32_t length = ReadInt(file);
    // A length beyond the bytes left raises the read error before any memory is allocated for it.
    if (length < 0 || static_cast<std::uint64_t>(length) > file.Remaining())
        ThrowReadError();
    return file.ReadText(static_cast<std::size_t>(length));
}

void WriteStringList(RecordWriter& file, const std::vector<std::string>& list) {
    WriteInt(file, static_cast<std::int32_t>(list.size()));
    for (const auto& text : list)
        WriteString(file, text);
}

int ReadStringList(RecordReader& file, std::vector<std::string>& list) {
    list.clear();
    const std::int32_t count = ReadInt(file);
    // A negative count reads nothing, and the function returns 0.
    for (std::int32_t i = 0; i < count; ++i)
        list.push_back(ReadString(file));
    return count > 0 ? count : 0;
}

void WriteDouble(RecordWriter& file, double value) {
    static_assert(sizeof(double) == 8);
    unsigned char bytes[8];
    std::memcpy(bytes, &value, 8); // little-endian hosts only, as the files are
    file.Write(bytes, 8);
}

void WriteHeader(RecordWriter& file) {
    WriteString(file, kRecordMagic);
    WriteInt(file, kRecordVersion);
}

bool ReadHeader(RecordReader& file, std::int32_t& version) {
    if (!file.IsOpen())
        return false;
    // A file too short to hold even the magic raises the read error from ReadString instead of
    // returning false.
    if (ReadString(file) != kRecordMagic)
        return false;
    version = ReadInt(file);
    return true;
}
