#pragma once

#include <QString>

// The program's caption: the main window's title while nobody is logged in, the
// tray tip at rest, the title of the program's own message boxes and the start
// of the login prompt's title.
inline constexpr char ProgramCaption[] = "Quorvel v.1";

inline QString ProgramTitle() {
    return QString::fromLatin1(ProgramCaption);
}
