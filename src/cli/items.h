#pragma once

// Letters and entries as the listings show them; search lists both the same way.

#include "cli/json.h"

#include <string>

struct TLetter;
struct TPost;

// The fields of a letter's row after its number (no line feed): read mark, date
// written, the other side (the recipient in the own folders), title.
std::string LetterRow(const TLetter& letter, bool showTo, bool maybeSent);
// One letter for --json; number as the listing numbers it.
JsonObject LetterJson(const TLetter& letter, int number, bool maybeSent = false);

// The fields of an entry's row after its id (no line feed): date, flags, title, the
// beginning of the text.
std::string EntryRow(const TPost& post, bool maybeSent);
JsonObject EntryJson(const TPost& post, bool maybeSent);
