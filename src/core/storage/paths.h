#pragma once

#include <string>

// Where the program keeps its files on Linux.

// $XDG_DATA_HOME/quorvel (default ~/.local/share/quorvel): zenk.cfg and one
// folder per user. Created on first call when missing.
std::string ProgramFolder();
// $XDG_CONFIG_HOME/quorvel (default ~/.config/quorvel): quorvel.conf, secret.key.
std::string ConfigFolder();
// $XDG_CONFIG_HOME (default ~/.config), without the program's sub-folder.
std::string ConfigHome();

// Where the program's sockets live: $XDG_RUNTIME_DIR when it is an absolute path
// to a folder of the user's own with no access for others; else "run" inside
// ProgramFolder(), made with mode 0700 (the program folder must not be writable
// by others). Never a name in a shared folder that another user could take
// first. When that path is too long for a socket, a fresh folder of a random
// name in $TMPDIR (default /tmp). Raises Exception naming a folder and the fix.
std::string RuntimeFolder();

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string& path);

// The files the program keeps in ProgramFolder() beside the users' folders.
constexpr const char* ProgramConfigName = "zenk.cfg";
constexpr const char* ProgramLockName = "zenk.lock";  // zenk.cfg's read-modify-write
constexpr const char* WindowLockName = "window.lock"; // one window per program folder
constexpr const char* WordListName = "words.txt";     // the spell checker's personal words
// True when name is one of those files, or the temporary file a save of one of
// them writes first (".zenk.cfg.quorvel-tmp.XXXXXX").
bool IsProgramFileName(const std::string& name);

// A login names a folder of its own under the program's folder: not empty, not
// only dots, no "/", "\\", ":" or control characters, short enough for a file name,
// and none of the program's own files there.
bool IsUsableLogin(const std::string& login);
// ProgramFolder()/login. The login is windows-1251 like every text; the folder
// name is its UTF-8 form, as Linux file names are.
std::string UserFolder(const std::string& login);

// mkdir -p with the given mode; returns false when the folder cannot be made.
bool MakeFolders(const std::string& path, unsigned mode = 0700);
