#include "core/error.h"
#include "core/storage/recordfile.h"
#include "support/diskfull.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::string;

template <typename F> Bytes Written(const TempDir& dir, F&& write) {
    const std::string path = dir.File("f.bin");
    RecordWriter file(path, WriteErrorText());
    write(file);
    file.Commit();
    return ReadAll(path);
}

void ExpectReadError(const std::function<void()>& read) {
    try {
        read();
        FAIL() << "no read error";
    } catch (const Exception& e) {
        EXPECT_EQ(ReadErrorText(), e.what());
    }
}

TEST(RecordFile, EncodesValuesLittleEndian) {
    TempDir dir;
    EXPECT_EQ(Bytes("\x03\0\0\0abc", 7), Written(dir, [](auto& f) { WriteString(f, "abc"); }));
    EXPECT_EQ(Bytes(4, '\0'), Written(dir, [](auto& f) { WriteString(f, ""); }));
    EXPECT_EQ(Bytes("\xfe\xff\xff\xff\x01", 5), Written(dir, [](auto& f) {
                  WriteInt(f, -2);
                  WriteByte(f, 1);
              }));
    EXPECT_EQ(Bytes(4, '\0'), Written(dir, [](auto& f) { WriteStringList(f, {}); }));
    EXPECT_EQ(Le(8) + "Vorlinex" + Le(33), Written(dir, [](auto& f) { WriteHeader(f); }));
}

TEST(RecordFile, RoundTripsEveryKind) {
    TempDir dir;
    const Bytes withZero("a\0b\xff", 4);
    const std::vector<std::string> list = {"one", "", withZero};
    const std::string path = dir.File("f.bin");
    {
        RecordWriter f(path, WriteErrorText());
        WriteHeader(f);
        WriteInt(f, INT32_MIN);
        WriteByte(f, 200);
        WriteString(f, withZero);
        WriteStringList(f, list);
        WriteDouble(f, 45123.123456789);
        f.Commit();
    }
    RecordReader f(path);
    ASSERT_TRUE(f.IsOpen());
    std::int32_t version = 0;
    ASSERT_TRUE(ReadHeader(f, version));
    EXPECT_EQ(33, version);
    EXPECT_EQ(INT32_MIN, ReadInt(f));
    EXPECT_EQ(200, ReadByte(f));
    EXPECT_EQ(withZero, ReadString(f));
    std::vector<std::string> back = {"stale"};
    EXPECT_EQ(3, ReadStringList(f, back));
    EXPECT_EQ(list, back);
    EXPECT_EQ(45123.123456789, ReadDouble(f));
    EXPECT_EQ(0u, f.Remaining());
}

// The reader reads a small file in blocks and maps a large one: values that end
// exactly at a block's end, straddle one, or are larger than a block (of the
// reader or of the writer) come back whole either way, and the end of the file
// is the end.
TEST(RecordFile, ValuesAcrossTheReadBufferComeBackWhole) {
    const std::vector<std::size_t> blocks = {0, 1, 131055, 131071, 131072, 131073, 262144, 5};
    std::vector<std::size_t> mapped = blocks;
    mapped.push_back(1500000);
    // Around the write buffer's size.
    for (std::size_t size : {1048571, 1048576, 1048577})
        mapped.push_back(size);
    for (const auto& sizes : {blocks, mapped}) {
        TempDir dir;
        std::vector<std::string> texts;
        for (std::size_t size : sizes) {
            std::string text(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                text[i] = static_cast<char>(i * 7 + size);
            texts.push_back(text);
        }
        const std::string path = dir.File("blocks.bin");
        {
            RecordWriter file(path, WriteErrorText());
            WriteHeader(file);
            for (const std::string& text : texts) {
                WriteString(file, text);
                WriteInt(file, static_cast<std::int32_t>(text.size()));
                WriteByte(file, 0xA5);
            }
            file.Commit();
        }
        RecordReader file(path);
        std::int32_t version = 0;
        ASSERT_TRUE(ReadHeader(file, version));
        for (const std::string& text : texts) {
            EXPECT_EQ(text, ReadString(file)) << text.size();
            EXPECT_EQ(static_cast<std::int32_t>(text.size()), ReadInt(file));
            EXPECT_EQ(0xA5, ReadByte(file));
        }
        EXPECT_EQ(0u, file.Remaining());
        ExpectReadError([&] { ReadByte(file); });

        // Passing over every other text leaves the reader where reading it
        // would, the file mapped or streamed through the buffer.
        for (const auto access : {RecordReader::Access::Mapped, RecordReader::Access::Streamed}) {
            RecordReader skipping(path, access);
            ASSERT_TRUE(ReadHeader(skipping, version));
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (i % 2)
                    SkipString(skipping);
                else
                    EXPECT_EQ(texts[i], ReadString(skipping)) << texts[i].size();
                EXPECT_EQ(static_cast<std::int32_t>(texts[i].size()), ReadInt(skipping));
                skipping.Skip(1);
            }
            EXPECT_EQ(0u, skipping.Remaining());
            ExpectReadError([&] { skipping.Skip(1); });
        }
    }
}

// A large file cut inside a value: the read error, as for a small one.
TEST(RecordFile, LargeFileCutShortRaisesTheReadError) {
    TempDir dir;
    const std::string path = dir.File("cut.bin");
    WriteAll(path, Le(3000000) + std::string(2000000, 'x'));
    RecordReader file(path);
    ExpectReadError([&] { ReadString(file); });
    RecordReader again(path);
    EXPECT_EQ(3000000, ReadInt(again));
    std::string bytes(2000001, '\0');
    ExpectReadError([&] { again.Read(bytes.data(), bytes.size()); });
    for (const auto access : {RecordReader::Access::Mapped, RecordReader::Access::Streamed}) {
        RecordReader skipping(path, access);
        EXPECT_EQ(3000000, ReadInt(skipping));
        ExpectReadError([&] { skipping.Skip(2000001); });
        RecordReader cut(path, access);
        ExpectReadError([&] { SkipString(cut); });
    }
}

TEST(RecordFile, ShortOrDamagedFilesRaiseTheReadError) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(RecordReader&)> read;
    };
    const std::vector<Case> cases = {
        {"empty file, int", "", [](RecordReader& f) { ReadInt(f); }},
        {"three bytes, int", Bytes("\1\0\0", 3), [](RecordReader& f) { ReadInt(f); }},
        {"no byte", "", [](RecordReader& f) { ReadByte(f); }},
        {"length beyond end", Le(5) + "abc", [](RecordReader& f) { ReadString(f); }},
        {"negative length", Le(-1) + "abc", [](RecordReader& f) { ReadString(f); }},
        {"huge length", Le(INT32_MAX), [](RecordReader& f) { ReadString(f); }},
        {"list ends early", Le(2) + Le(1) + "x",
         [](RecordReader& f) {
             std::vector<std::string> l;
             ReadStringList(f, l);
         }},
        {"magic only", Le(8) + "Vorlinex",
         [](RecordReader& f) {
             std::int32_t v;
             ReadHeader(f, v);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.bytes);
        RecordReader f(path);
        ExpectReadError([&] { c.read(f); });
    }
}

TEST(RecordFile, NonPositiveListCountGivesEmptyList) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    for (std::int32_t count : {0, -3}) {
        WriteAll(path, Le(count) + "rest");
        RecordReader f(path);
        std::vector<std::string> list = {"x"};
        EXPECT_EQ(0, ReadStringList(f, list));
        EXPECT_TRUE(list.empty());
    }
}

TEST(RecordFile, MissingFileOrOtherMagicMeansDefaults) {
    TempDir dir;
    EXPECT_FALSE(RecordReader(dir.File("absent")).IsOpen());
    RecordReader absent(dir.File("absent"));
    std::int32_t unread = -1;
    EXPECT_FALSE(ReadHeader(absent, unread));
    EXPECT_FALSE(RecordReader(dir.Path).IsOpen()); // a folder is no record file
    WriteAll(dir.File("lower"), Le(8) + "vorlinex" + Le(33));
    RecordReader f(dir.File("lower"));
    std::int32_t version = -1;
    EXPECT_FALSE(ReadHeader(f, version));
}

TEST(RecordFile, FileIsClosedAfterReadError) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    WriteAll(path, Le(8) + "Vorlinex");
    const int before = ::dup(0);
    ::close(before);
    try {
        RecordReader f(path);
        std::int32_t v;
        ReadHeader(f, v);
    } catch (const Exception&) {
    }
    const int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(before, after) << "a descriptor leaked";
    // And the owner can write the file again at once.
    RecordWriter w(path, WriteErrorText());
    WriteHeader(w);
    w.Commit();
    EXPECT_EQ(16u, ReadAll(path).size());
}

TEST(RecordFile, SaveThatCannotCreateRaisesAndKeepsNothingBehind) {
    TempDir dir;
    try {
        RecordWriter f(dir.File("no/such/folder/user.cfg"), WriteErrorText() + "/x");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(WriteErrorText() + "/x", e.what());
    }
}

TEST(RecordFile, InterruptedSaveLeavesOldFileWhole) {
    TempDir dir;
    const std::string path = dir.File("user.bin");
    WriteAll(path, "old contents");
    try {
        RecordWriter f(path, WriteErrorText());
        WriteString(f, "new contents");
        throw std::runtime_error("owner fails half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ("old contents", ReadAll(path));
    EXPECT_EQ(0, std::system(("test $(ls -A '" + dir.Path + "' | wc -l) -eq 1").c_str())) << "temp file left";
}

TEST(RecordFile, RenameFailureRaisesAndKeepsTarget) {
    TempDir dir;
    // A non-empty folder in place of the file cannot be replaced by a rename.
    const std::string path = dir.File("kmail.bin");
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
    WriteAll(path + "/keep", "x");
    RecordWriter f(path, WriteErrorText());
    WriteString(f, "abc");
    EXPECT_THROW(f.Commit(), Exception);
    EXPECT_EQ("x", ReadAll(path + "/keep"));
}

// A full disk, simulated with a file size limit in a child process.
TEST(RecordFile, FullDiskRaisesAndKeepsOldFileByteIdentical) {
    TempDir dir;
    const std::string path = dir.File("kmail.bin");
    const std::string old = Bytes("\x08\0\0\0Vorlinex!\0\0\0", 16);
    WriteAll(path, old);
    ExpectFullDiskSave(
        [&] {
            RecordWriter f(path, WriteErrorText());
            WriteString(f, std::string(300000, 'z'));
            f.Commit();
        },
        WriteErrorText());
    EXPECT_EQ(old, ReadAll(path));
    EXPECT_EQ(0, std::system(("test $(ls -A '" + dir.Path + "' | wc -l) -eq 1").c_str())) << "temp file left";
}

} // namespace

namespace {

// A save killed half way leaves its temporary file; a later save clears such
// leftovers once they are old, and never a fresh one another save may own, nor
// anything that is not one of the program's own temporary names.
TEST(RecordFile, SuccessfulSaveRemovesOnlyOldTempsOfItsOwn) {
    TempDir dir;
    const std::string path = dir.File("kmail.bin");
    WriteAll(dir.File("mine"), "a user's file");
    struct Case {
        std::string Name;
        bool Old, Link, Removed;
    };
    const Case cases[] = {
        {".kmail.bin.quorvel-tmp.Ab3dE9", true, false, true},
        {".kmail.bin.quorvel-tmp.Zz0000", false, false, false}, // a live save may own it
        {"kmail.bin.backup", true, false, false},
        {"kmail.bin.before", true, false, false},
        {"kmail.bin.Ab3dE9", true, false, false},
        {".kmail.bin.quorvel-tmp.notmine", true, false, false},
        {".user.bin.quorvel-tmp.Ab3dE9", true, false, false},
        {".kmail.bin.quorvel-tmp.Link00", true, true, false}, // never followed
    };
    const timespec times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    for (const Case& c : cases) {
        const std::string file = dir.File(c.Name);
        if (c.Link) {
            ASSERT_EQ(0, ::symlink(dir.File("mine").c_str(), file.c_str()));
        } else {
            WriteAll(file, "partial");
        }
        if (c.Old) {
            ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW));
        }
    }

    {
        RecordWriter f(path, WriteErrorText());
        // While it is written the new file has a hidden name of the program's own.
        int temps = 0;
        DIR* listing = ::opendir(dir.Path.c_str());
        ASSERT_NE(nullptr, listing);
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            temps += name.size() == 29 && name.compare(0, 23, ".kmail.bin.quorvel-tmp.") == 0;
        }
        ::closedir(listing);
        EXPECT_EQ(4, temps) << "the save's own temporary file is not named as expected";
        WriteHeader(f);
        f.Commit();
    }
    for (const Case& c : cases) {
        struct stat st {};
        EXPECT_EQ(c.Removed, ::lstat(dir.File(c.Name).c_str(), &st) != 0) << c.Name;
    }
    EXPECT_EQ("a user's file", ReadAll(dir.File("mine")));
}

} // namespace
