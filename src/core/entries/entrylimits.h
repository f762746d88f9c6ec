#pragma once

#include <string>
#include <string_view>

// What the entry editor lets a user write; quorvel-cli holds entries to the same.
constexpr int MaxEntryTitleLength = 200;
constexpr int MaxEntryTextLength = 10000;

// Characters of a coded entry text as the editor counts them: the style codes
// ([B] [/B] [I] [/I] [U] [/U], either letter case) become formatting and count
// nothing; a line break (CR LF, or a lone CR or LF) counts as two.
int EditorTextLength(std::string_view codes);

// Raise a clear message for a title (windows-1251) or a coded text over the
// editor's limits.
void CheckEntryTitle(const std::string& title);
void CheckEntryText(std::string_view codes);
