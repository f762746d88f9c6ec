#pragma once

#include "core/text/datetime.h"

#include <cstdint>
#include <string>
#include <vector>

// What an open entry or letter editor holds, kept in a file of the user's folder
// while it has changes, so a crash or a kill loses at most the last seconds of
// typing. The file is a record file (the common header) with a kind of its own;
// it never holds a password.
struct TRecovery {
    enum TKind : std::int32_t { rkEntry = 1, rkLetter = 2 };

    TKind Kind = rkEntry;
    std::string Title;
    std::string Text; // entry: coded text with [B] [I] [U]; letter: lines separated by CR LF

    // Entry editor.
    std::int32_t PostId = 0; // the stored entry being edited; 0 for a new entry
    std::string AttachName;
    std::string CurrentMusic;
    bool Private = false;
    bool NotSend = false;
    bool NoComments = false;
    bool AttachFile = false;

    // Letter editor.
    std::string To;
    std::int32_t OutboxIndex = -1; // the Outbox letter being edited; -1 for a new letter
    TDateTime LetterTime = 0;      // that letter's Time, to know it again
    std::uint8_t SaveOnly = 0;

    bool operator==(const TRecovery& other) const;
};

// A recovery file that was read, with where it lies.
struct TRecoveryFile {
    std::string Path;
    TRecovery Content;
};

struct TRecoveryScan {
    std::vector<TRecoveryFile> Found; // oldest first
    std::vector<std::string> Damaged; // paths, each now renamed to path + ".damaged" (".2.damaged"... when taken)
};

// True for "recovery-*.bin", the names these files take.
bool IsRecoveryFileName(const std::string& name);
// A new, unused name folder/recovery-*.bin (nothing is created).
std::string NewRecoveryPath(const std::string& folder);
// Writes the file whole (temporary file + rename, mode 0600); raises
// "Ошибка записи файла" and leaves an earlier file as it was.
void SaveRecovery(const std::string& path, const TRecovery& content);
// Raises "Ошибка чтения файла" for a missing, foreign or damaged file.
TRecovery LoadRecovery(const std::string& path);
// Reads every recovery file of folder. A damaged one is renamed to its name +
// ".damaged", so it is reported once and never read again; symlinks and other
// non-regular files are left alone.
TRecoveryScan FindRecoveries(const std::string& folder);
// Removes the recovery files of folder, damaged ones included: the user is deleted.
void RemoveRecoveryFiles(const std::string& folder);
