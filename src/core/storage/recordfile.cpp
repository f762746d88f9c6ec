#include "core/storage/recordfile.h"

#include "core/error.h"
#include "core/storage/fileio.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kWriteBufferSize = 1 << 16;

void SyncFolder(const std::string& path) {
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
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kStaleSeconds)
            ::unlink(candidate.c_str());
    }
    ::closedir(dir);
}

[[noreturn]] void ThrowReadError() {
    throw Exception(ReadErrorText());
}

} // namespace

const std::string& ReadErrorText() {
    static const std::string text = Cp("Ошибка чтения файла");
    return text;
}

const std::string& WriteErrorText() {
    static const std::string text = Cp("Ошибка записи файла");
    return text;
}

RecordReader::RecordReader(const std::string& path) {
    File = std::fopen(path.c_str(), "rbe");
    if (!File)
        return;
    struct stat st {};
    if (::fstat(::fileno(File), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(File);
        File = nullptr;
        return;
    }
    FileSize = static_cast<std::uint64_t>(st.st_size);
}

RecordReader::~RecordReader() {
    if (File)
        std::fclose(File);
}

void RecordReader::Read(void* data, std::size_t size) {
    if (size == 0)
        return;
    if (!File || std::fread(data, 1, size, File) != size)
        ThrowReadError();
    Position += size;
}

RecordWriter::RecordWriter(const std::string& path, std::string errorMessage)
    : Path(path)
    , TempPath(TempNameFor(path))
    , ErrorMessage(std::move(errorMessage)) {
    Fd = ::mkostemp(TempPath.data(), O_CLOEXEC);
    if (Fd < 0)
        throw Exception(ErrorMessage);
    Buffer.reserve(kWriteBufferSize);
}

RecordWriter::~RecordWriter() {
    if (Fd >= 0)
        ::close(Fd);
    if (!Committed)
        ::unlink(TempPath.c_str());
}

void RecordWriter::Write(const void* data, std::size_t size) {
    if (Failed)
        return;
    const char* bytes = static_cast<const char*>(data);
    if (Buffer.size() + size > kWriteBufferSize) {
        Flush();
        if (size >= kWriteBufferSize) {
            Buffer.assign(bytes, bytes + size);
            Flush();
            return;
        }
    }
    Buffer.insert(Buffer.end(), bytes, bytes + size);
}

void RecordWriter::Flush() {
    if (!Failed && !WriteFully(Fd, Buffer.data(), Buffer.size()))
        Failed = true;
    Buffer.clear();
}

void RecordWriter::Fail() {
    ::close(Fd);
    Fd = -1;
    ::unlink(TempPath.c_str());
    throw Exception(ErrorMessage);
}

void RecordWriter::Commit() {
    Flush();
    if (Failed || ::fsync(Fd) != 0)
        Fail();
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0) {
        ::unlink(TempPath.c_str());
        throw Exception(ErrorMessage);
    }
    if (::rename(TempPath.c_str(), Path.c_str()) != 0) {
        ::unlink(TempPath.c_str());
        throw Exception(ErrorMessage);
    }
    Committed = true;
    SyncFolder(Path);
    RemoveStaleTemps(Path);
}

void WriteInt(RecordWriter& file, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    file.Write(bytes, 4);
}

std::int32_t ReadInt(RecordReader& file) {
    unsigned char bytes[4];
    file.Read(bytes, 4);
    const std::uint32_t u = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    return static_cast<std::int32_t>(u);
}

void WriteByte(RecordWriter& file, std::uint8_t value) {
    file.Write(&value, 1);
}

std::uint8_t ReadByte(RecordReader& file) {
    std::uint8_t value = 0;
    file.Read(&value, 1);
    return value;
}

void WriteString(RecordWriter& file, const std::string& text) {
    WriteInt(file, static_cast<std::int32_t>(text.size()));
    file.Write(text.data(), text.size());
}

std::string ReadString(RecordReader& file) {
    const std::int32_t length = ReadInt(file);
    if (length < 0 || static_cast<std::uint64_t>(length) > file.Remaining())
        ThrowReadError();
    std::string text(static_cast<std::size_t>(length), '\0');
    file.Read(text.data(), text.size());
    return text;
}

void WriteStringList(RecordWriter& file, const std::vector<std::string>& list) {
    WriteInt(file, static_cast<std::int32_t>(list.size()));
    for (const auto& text : list)
        WriteString(file, text);
}

int ReadStringList(RecordReader& file, std::vector<std::string>& list) {
    list.clear();
    const std::int32_t count = ReadInt(file);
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

double ReadDouble(RecordReader& file) {
    unsigned char bytes[8];
    file.Read(bytes, 8);
    double value = 0;
    std::memcpy(&value, bytes, 8);
    return value;
}

void WriteHeader(RecordWriter& file) {
    WriteString(file, kRecordMagic);
    WriteInt(file, kRecordVersion);
}

bool ReadHeader(RecordReader& file, std::int32_t& version) {
    if (!file.IsOpen())
        return false;
    if (ReadString(file) != kRecordMagic)
        return false;
    version = ReadInt(file);
    return true;
}
