/*
 * Converts text between the terminal's UTF-8 and the core's windows-1251, and keeps control
 * characters from reaching the terminal raw. Output is converted with Cp1251ToUtf8 and then passed
 * through VisibleText. Input from stdin, arguments and secret lines goes through FromUtf8, which
 * refuses characters windows-1251 cannot hold unless SetReplaceUnknown has set the file-wide
 * ReplaceUnknown flag. ReadSecretLine and the signal handler share SavedTerminal and EchoOff, so a
 * read that a signal cuts short still gets echo back. Escape and Unescape give listings a one-line
 * form of a text and read it back.
 */
#include "cli/terminal.h"

#include "core/error.h"
#include "core/text/cp1251.h"
#include "core/text/pathtext.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace {

// Read by FromUtf8 on every conversion, so a conversion made before SetReplaceUnknown uses the old
// value.
bool ReplaceUnknown = false;

// The terminal state to restore when a signal ends the program while echo is off.
termios SavedTerminal;
// Volatile sig_atomic_t so the handler sees the value the main code set. It is 1 only while echo
// is off, so a signal outside that window does not restore a stale SavedTerminal.
volatile std::sig_atomic_t EchoOff = 0;

// Restores echo when it is off, then resets the default action and raises the signal again, so the
// process still ends the way that signal would end it.
extern "C" void RestoreTerminalAndDie(int signal) {
    if (EchoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Makes every line break CR LF: a CR LF pair stays one pair, and a lone CR or LF becomes a pair.
// For example, "a\nb\r\nc\r" gives "a\r\nb\r\nc\r\n".
std::string ToCrLf(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            result += "\r\n";
            // Skipping the LF keeps a CR LF pair from becoming two breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

bool StdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void PrintOut(const std::string& cp1251) {
    std::cout << VisibleText(Cp1251ToUtf8(cp1251));
}

void PrintOutUtf8(const std::string& utf8) {
    std::cout << VisibleText(utf8);
}

void PrintErr(const std::string& cp1251) {
    // Flushing stdout first keeps earlier output ahead of this message when both streams share one
    // terminal.
    std::cout.flush();
    std::cerr << VisibleText(Cp1251ToUtf8(cp1251));
}

std::string VisibleText(const std::string& utf8) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\t' || c == '\n') {
            result += static_cast<char>(c);
        } else if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
            // The line break of windows texts; the LF follows on its own.
        } else if (c < 0x20) {
            result += '^';
            // Adding 0x40 maps 0x00–0x1F onto '@'…'_'; for example, ESC (0x1B) becomes "^[".
            result += static_cast<char>(c + 0x40);
        } else if (c == 0x7F) {
            result += "^?";
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            const auto code = static_cast<unsigned char>(utf8[++i]);
            result += "\\u00";
            result += Hex[code >> 4];
            result += Hex[code & 0xF];
        } else {
            result += static_cast<char>(c);
        }
    }
    return result;
}

std::string ReadTextFromStdin() {
    // Reads to end of input.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // Drops one LF, then one CR, so only a single final break goes. For example, "a\n\n" keeps
    // "a\n", which ToCrLf turns into "a\r\n".
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    // Checked before conversion, so bytes that are not UTF-8 get this message rather than a
    // windows-1251 one.
    if (!IsValidUtf8(text))
        throw Exception(Cp("Текст на стандартном входе не в кодировке UTF-8: переведите его в UTF-8 "
                           "(например, iconv -f cp1251 -t utf-8)"));
    return ToCrLf(FromUtf8(text));
}

void SetReplaceUnknown(bool replace) {
    ReplaceUnknown = replace;
}

std::string FromUtf8(const std::string& utf8) {
    if (!ReplaceUnknown) {
        // Collects every character that cannot be held, so one exception names them all.
        const std::vector<char32_t> unknown = UnknownCp1251Characters(utf8);
        if (!unknown.empty())
            throw Exception(Cp("Символы ") + CodePointNames(unknown) +
                            Cp(" не помещаются в кодировку windows-1251. Уберите их или добавьте "
                               "--replace-unknown, чтобы сохранить их как \"?\""));
    }
    return Utf8ToCp1251(utf8);
}

bool ReadSecretLine(const std::string& cp1251Prompt, std::string& secret) {
    std::string line;
    bool read = false;
    // Echo is turned off only when stdin is a terminal whose attributes could be read; otherwise
    // the line is read plainly.
    if (StdinIsTerminal() && ::tcgetattr(STDIN_FILENO, &SavedTerminal) == 0) {
        PrintErr(cp1251Prompt);
        std::cerr.flush();
        termios quiet = SavedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // ECHONL still echoes the newline, so the cursor leaves the prompt line after the hidden
        // input.
        quiet.c_lflag |= ECHONL;
        auto oldInt = std::signal(SIGINT, RestoreTerminalAndDie);
        auto oldTerm = std::signal(SIGTERM, RestoreTerminalAndDie);
        auto oldHup = std::signal(SIGHUP, RestoreTerminalAndDie);
        // Set before echo goes off, so a signal arriving right after the change still restores the
        // terminal.
        EchoOff = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        read = static_cast<bool>(std::getline(std::cin, line));
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
        // Cleared only after the terminal is restored; the previous handlers are then put back.
        EchoOff = 0;
        std::signal(SIGINT, oldInt);
        std::signal(SIGTERM, oldTerm);
        std::signal(SIGHUP, oldHup);
    } else {
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    if (!read)
        return false;
    // Strips the CR of a CR LF line end.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    secret = FromUtf8(line);
    return true;
}

// Turns CR LF, or a lone CR, into LF; for example, "a\r\nb\rc" gives "a\nb\nc", and a lone LF
// stays as it is.
std::string ToTerminalLines(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// For example, a tab inside "a<TAB>b" gives "a\\tb", a backslash followed by t.
std::string Escape(const std::string& text, char extra) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            // '\0' means no extra character, so a NUL in the text is never escaped.
            if (extra != '\0' && c == extra)
                result += '\\';
            result += c;
        }
    }
    return result;
}

std::string ListingField(const std::string& text) {
    // No extra character is given, so the result holds no raw TAB or LF.
    return Escape(text);
}

std::string Unescape(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        // A trailing lone backslash has nothing to escape.
        if (++i == text.size())
            throw UsageError("a backslash ends the value; write \\\\ for a backslash");
        switch (text[i]) {
        case '\\':
            result += '\\';
            break;
        case 'r':
            result += '\r';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        default:
            throw UsageError(std::string("unknown escape \\") + text[i] + " (known: \\\\ \\r \\n \\t)");
        }
    }
    return result;
}

std::string FromArg(const std::string& utf8) {
    return FromUtf8(utf8);
}
