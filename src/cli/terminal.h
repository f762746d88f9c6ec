#pragma once

#include <stdexcept>
#include <string>

// The terminal side of quorvel-cli: texts there are UTF-8, the core's are
// windows-1251. Everything that crosses converts here.

// Wrong use of the command line: exit status 2, the message and a hint where
// to read the usage.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& utf8Message)
        : std::runtime_error(utf8Message) {}

    // The command whose usage the hint names; empty for the whole usage.
    std::string Command;
};

bool StdinIsTerminal();
bool StderrIsTerminal();

// Writes a windows-1251 text as UTF-8, through VisibleText: whatever part of it came
// from the service or another user cannot drive the terminal.
void PrintOut(const std::string& cp1251);
void PrintErr(const std::string& cp1251);
// The same for a text that is UTF-8 already.
void PrintOutUtf8(const std::string& utf8);

// A UTF-8 text with every control character but tab and line feed made visible,
// so it cannot move the cursor, retitle, clear or recolour a terminal (or a
// terminal that later shows a file it was piped into): CR LF becomes LF; other
// C0 characters and DEL take caret notation (ESC is "^[", a lone CR "^M", DEL
// "^?"); the C1 code points U+0080 to U+009F become "\u0085" and the like.
std::string VisibleText(const std::string& utf8);

// Characters windows-1251 cannot hold are refused (Exception naming them) by
// FromArg, ReadTextFromStdin and ReadSecretLine, unless replace (--replace-unknown)
// lets them be stored and sent as "?".
void SetReplaceUnknown(bool replace);

// The rest of stdin as windows-1251 text with CR LF line breaks; one final line
// break is dropped. Input that is not UTF-8 is refused (Exception).
std::string ReadTextFromStdin();

// One line for a secret: from the terminal without echo (the prompt on stderr),
// else the next line of stdin. False at the end of input. The result is
// windows-1251.
bool ReadSecretLine(const std::string& cp1251Prompt, std::string& secret);

// CR LF (and a lone CR or LF) as the terminal's line feed.
std::string ToTerminalLines(const std::string& text);

// One-line forms of texts for listings: backslash, CR, LF and tab as \\ \r \n \t
// (and the extra character, when given, as \ + it); Unescape reverses it.
std::string Escape(const std::string& text, char extra = '\0');

// A field of a plain listing (or a header line of one): any text that came from
// outside or from the user — a sender, a login, a comment's date, a title. Escaped
// as above, so that its TAB and LF can forge no column or row: one item is one
// row. Other control characters are made visible when printed (VisibleText).
// Every listing writes its fields through this; --json has its own escaping.
std::string ListingField(const std::string& text);
// Raises UsageError for a backslash that starts no known sequence.
std::string Unescape(const std::string& text);

// The command line's UTF-8 text as windows-1251.
std::string FromArg(const std::string& utf8);
// The same for any UTF-8 text of the user's.
std::string FromUtf8(const std::string& utf8);
