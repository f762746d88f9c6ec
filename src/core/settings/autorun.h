#pragma once

#include <string>

// Starting the program with the desktop session: an XDG autostart entry,
// ConfigHome()/autostart/Vorlinex.desktop, in place of a registry Run value.

// Full path of the autostart entry.
std::string AutoRunPath();

// True when the entry exists and the desktop has not turned it off; any error
// counts as no entry.
bool ReadAutoRun();

// Whether the text of an autostart entry starts the program: false when its
// [Desktop Entry] group says Hidden=true or X-GNOME-Autostart-enabled=false
// (how desktops switch an entry off without deleting it).
bool AutoRunEntryEnabled(const std::string& entryText);

// Writes the entry atomically; Exec runs executablePath (a file system path,
// quoted as desktop entries require) with "-minimize". Raises Exception with
// "нет доступа к реестру" when the autostart folder cannot be created or
// written, or with the system's error text for any other failure.
void WriteAutoRun(const std::string& executablePath);

// Removes the entry; a missing entry is fine. Failures as for WriteAutoRun.
void DeleteAutoRun();

// What the settings dialog shows when WriteAutoRun or DeleteAutoRun fails.
std::string AutoRunAddFailureText(const std::string& why);
std::string AutoRunDeleteFailureText(const std::string& why);

// The Exec value for a path: the path quoted and escaped, then " -minimize".
std::string AutoRunExecLine(const std::string& executablePath);
