#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// A file opened for reading. A file that cannot be opened is not an error: the
// owner takes its defaults. The file is closed by the destructor on every path.
class RecordReader {
public:
    explicit RecordReader(const std::string& path);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool IsOpen() const { return File != nullptr; }
    // Reads exactly size bytes or raises the read error.
    void Read(void* data, std::size_t size);
    // Bytes left before the end of the file.
    std::uint64_t Remaining() const { return FileSize - Position; }

private:
    std::FILE* File = nullptr;
    std::uint64_t FileSize = 0;
    std::uint64_t Position = 0;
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

    void Write(const void* data, std::size_t size);
    void Commit();

private:
    void Flush();
    void Fail();

    std::string Path;
    std::string TempPath;
    std::string ErrorMessage;
    int Fd = -1;
    bool Failed = false;
    bool Committed = false;
    std::vector<char> Buffer;
};

void WriteInt(RecordWriter& file, std::int32_t value);
std::int32_t ReadInt(RecordReader& file);
void WriteByte(RecordWriter& file, std::uint8_t value);
std::uint8_t ReadByte(RecordReader& file);
void WriteString(RecordWriter& file, const std::string& text);
std::string ReadString(RecordReader& file);
void WriteStringList(RecordWriter& file, const std::vector<std::string>& list);
int ReadStringList(RecordReader& file, std::vector<std::string>& list);

// 8 raw bytes of a TDateTime.
void WriteDouble(RecordWriter& file, double value);
double ReadDouble(RecordReader& file);

// The common header: "Vorlinex" and the version 33.
void WriteHeader(RecordWriter& file);
// Reads the magic; returns false when the file is missing or its magic is not
// "Vorlinex" (the owner then takes its defaults). On true, version holds the
// stored version.
bool ReadHeader(RecordReader& file, std::int32_t& version);
