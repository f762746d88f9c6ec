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

// mkdir -p with the given mode; returns false when the folder cannot be made.
bool MakeFolders(const std::string& path, unsigned mode = 0700);
