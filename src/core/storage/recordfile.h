#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Record files: flat little-endian binary files written whole and read back in
// the same order. Every data file of the program (zenk.cfg, user.cfg, user.bin,
// kmail.bin) is one.

inline constexpr const char* kRecordMagic = "Vorlinex";
inline constexpr std::int32_t kRecordVersion = 33;

// "Ошибка чтения файла" / "Ошибка записи файла", in windows-1251.
const std::string& ReadErrorText();
const std::string& WriteErrorText();
// Raises "Ошибка чтения файла".
[[noreturn]] void ThrowReadError();

// A file opened for reading. A file that cannot be opened is not an error: the
// owner takes its defaults. The file is closed by the destructor on every path.
// A large file is mapped and read in place; a small one goes through a buffer
// of the reader's own. Either way a field costs a copy, not a call.
class RecordReader {
public:
    // How a large file is read.
    enum class Access {
        Mapped,   // in place: a pass that copies most of the file
        Streamed, // through the buffer: a pass that skips most of it reads each
                  // record from cache, not from a mapping's pages
    };
    explicit RecordReader(const std::string& path, Access access = Access::Mapped);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool IsOpen() const { return Fd >= 0; }
    // Reads exactly size bytes or raises the read error.
    void Read(void* data, std::size_t size) {
        if (size <= static_cast<std::size_t>(End - Next)) {
            if (size != 0)
                std::memcpy(data, Next, size);
            Next += size;
            return;
        }
        ReadSlow(static_cast<char*>(data), size);
    }
    // Passes over exactly size bytes, or raises the read error.
    void Skip(std::size_t size) {
        if (size <= static_cast<std::size_t>(End - Next)) {
            Next += size;
            return;
        }
        SkipSlow(size);
    }
    // Exactly size bytes as a text, or the read error.
    std::string ReadText(std::size_t size);
    // Replaces text with exactly size bytes, or raises the read error.
    void ReadText(std::size_t size, std::string& text) {
        if (size <= static_cast<std::size_t>(End - Next)) {
            text.assign(Next, size);
            Next += size;
            return;
        }
        text = ReadText(size);
    }
    // Bytes left before the end of the file.
    std::uint64_t Remaining() const {
        const std::uint64_t at = Consumed + static_cast<std::uint64_t>(Next - Start);
        return at < FileSize ? FileSize - at : 0;
    }

private:
    void ReadSlow(char* data, std::size_t size);
    void SkipSlow(std::size_t size);
    // Moves the consumed part out of the buffer and reads more; false at the end.
    bool Refill();

    int Fd = -1;
    std::uint64_t FileSize = 0;
    std::uint64_t Consumed = 0; // bytes of the file before Start
    std::size_t Capacity = 0;   // of Buffer
    std::unique_ptr<char[]> Buffer;
    void* Mapping = nullptr; // the whole file, when it is mapped
    const char* Start = nullptr;
    const char* Next = nullptr;
    const char* End = nullptr;
};

// Orders the saves of one file that run on different threads. A save takes a
// ticket when its bytes are taken from the store (on the main thread, so tickets
// follow the store's history); its rename replaces the file only when no newer
// ticket has already been committed. Saves never wait for each other's writing,
// only for a rename.
class SaveOrder {
public:
    std::uint64_t TakeTicket() { return ++Issued; }

private:
    friend class RecordWriter;
    std::atomic<std::uint64_t> Issued{0};
    std::mutex CommitLock;
    std::uint64_t Committed = 0;
};

// Writes a record file safely: the bytes go to a temporary file in the same
// folder, which Commit flushes to disk and renames over the old file. Until
// Commit succeeds the old file stays byte-identical; a writer destroyed without
// Commit (an exception in the owner's save) removes its temporary file.
class RecordWriter {
public:
    // errorMessage is what a failure raises: "Ошибка записи файла", with the
    // path appended for the settings files.
    RecordWriter(const std::string& path, std::string errorMessage);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void Write(const void* data, std::size_t size) {
        if (size <= Capacity - Used) {
            std::memcpy(Buffer.get() + Used, data, size);
            Used += size;
            return;
        }
        WriteSlow(static_cast<const char*>(data), size);
    }
    // Room for the next size bytes of the file, to be filled in place; null when
    // size is more than the buffer holds (then Write them).
    char* Room(std::size_t size) {
        if (size > Capacity - Used) {
            if (size > Capacity)
                return nullptr;
            Flush();
        }
        char* at = Buffer.get() + Used;
        Used += size;
        return at;
    }
    void Commit();
    // Commit as the save with that ticket of order: when a newer save has already
    // replaced the file, this one removes its temporary file and counts as done
    // (the newer file holds a later state of the same store).
    void Commit(SaveOrder& order, std::uint64_t ticket);

private:
    void WriteSlow(const char* data, std::size_t size);
    void Flush();
    void Fail();
    // Flushes, syncs and closes the temporary file; raises the error on failure.
    void Finish();
    void Replace();

    std::string Path;
    std::string TempPath;
    std::string ErrorMessage;
    int Fd = -1;
    bool Failed = false;
    bool Committed = false;
    std::unique_ptr<char[]> Buffer;
    std::size_t Capacity = 0;
    std::size_t Used = 0;
};

void WriteInt(RecordWriter& file, std::int32_t value);
inline std::int32_t ReadInt(RecordReader& file) {
    unsigned char bytes[4];
    file.Read(bytes, 4);
    const std::uint32_t u = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    return static_cast<std::int32_t>(u);
}
void WriteByte(RecordWriter& file, std::uint8_t value);
inline std::uint8_t ReadByte(RecordReader& file) {
    std::uint8_t value = 0;
    file.Read(&value, 1);
    return value;
}
void WriteString(RecordWriter& file, const std::string& text);
std::string ReadString(RecordReader& file);
// Reads a string into text, reusing its memory.
inline void ReadString(RecordReader& file, std::string& text) {
    const std::int32_t length = ReadInt(file);
    if (length < 0 || static_cast<std::uint64_t>(length) > file.Remaining())
        ThrowReadError();
    file.ReadText(static_cast<std::size_t>(length), text);
}
// Passes over a string with the checks ReadString makes, copying nothing.
inline void SkipString(RecordReader& file) {
    const std::int32_t length = ReadInt(file);
    if (length < 0 || static_cast<std::uint64_t>(length) > file.Remaining())
        ThrowReadError();
    file.Skip(static_cast<std::size_t>(length));
}
void WriteStringList(RecordWriter& file, const std::vector<std::string>& list);
int ReadStringList(RecordReader& file, std::vector<std::string>& list);

// Writes bytes as the whole file path, safely as RecordWriter does, committed as
// ticket of order.
void WriteRecordBytes(const std::string& path, const std::string& errorMessage, const char* bytes, std::size_t size,
                      SaveOrder& order, std::uint64_t ticket);

// A record file's bytes built in memory, the same bytes as the RecordWriter
// functions, for a save whose bytes are taken on the main thread and written
// (WriteRecordBytes) on a worker. clear() keeps the memory for the next one.
class RecordBuffer {
public:
    void Int(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        const char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                               static_cast<char>(u >> 24)};
        Data.append(bytes, 4);
    }
    void Byte(std::uint8_t value) { Data.push_back(static_cast<char>(value)); }
    void Double(double value) {
        char bytes[8];
        std::memcpy(bytes, &value, 8); // little-endian hosts only, as the files are
        Data.append(bytes, 8);
    }
    void Text(const std::string& text) {
        Int(static_cast<std::int32_t>(text.size()));
        Data.append(text);
    }
    // The common header: "Vorlinex" and the version 33.
    void Header() {
        Text(kRecordMagic);
        Int(kRecordVersion);
    }

    std::string Data;
};

// 8 raw bytes of a TDateTime.
void WriteDouble(RecordWriter& file, double value);
inline double ReadDouble(RecordReader& file) {
    static_assert(sizeof(double) == 8);
    double value = 0;
    file.Read(&value, 8); // little-endian hosts only, as the files are
    return value;
}

// The common header: "Vorlinex" and the version 33.
void WriteHeader(RecordWriter& file);
// Reads the magic; returns false when the file is missing or its magic is not
// "Vorlinex" (the owner then takes its defaults). On true, version holds the
// stored version.
bool ReadHeader(RecordReader& file, std::int32_t& version);
