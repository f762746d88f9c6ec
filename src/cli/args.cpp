/*
 * Turns a command's argument words into option values, flags and positional arguments, and checks
 * numbers, booleans and argument counts. Anything the command line cannot mean raises UsageError.
 * ParseCommandArgs runs first, with the command's own sets of value and flag options. ParseNumber,
 * ParseBool and ExpectPositional then check what it returned. None of them keeps state between
 * calls.
 */
#include "cli/args.h"

#include "cli/terminal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

CommandArgs ParseCommandArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                             const std::set<std::string>& flagOptions) {
    CommandArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A word is an option only before the end of options, and only when it starts with "--"
        // and has at least one more character. So "-", "-x" and a lone "--" fall through here. The
        // first "--" is dropped and ends the options; a later "--" is kept as a positional
        // argument.
        if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg == "--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            parsed.Positional.push_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        // The name is everything between the dashes and the first '='. So "--title=a=b" gives the
        // name "title" and the value "a=b".
        const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (valueOptions.count(name)) {
            if (eq != std::string::npos) {
                parsed.Values[name] = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // Without '=', the next word is taken as the value even when it starts with "--",
                // and the loop skips past it.
                parsed.Values[name] = args[++i];
            } else {
                throw UsageError("--" + name + " needs a value");
            }
        } else if (flagOptions.count(name) && eq == std::string::npos) {
            parsed.Flags.insert(name);
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    return parsed;
}

std::int32_t ParseNumber(const std::string& text, std::int64_t min, std::int64_t max, const std::string& what) {
    const std::string range = std::to_string(min) + ".." + std::to_string(max);
    // strtoll would skip leading whitespace, so that is refused here. Trailing text is caught by
    // the end check below.
    if (text.empty() || text.size() > 12 || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError(what + " must be a number in " + range);
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // errno catches a value beyond long long, and the bounds catch the rest. For example,
    // ParseNumber("0", 1, INT32_MAX, "ID") fails with "ID must be a number in 1..2147483647". A
    // leading sign is accepted by strtoll.
    if (errno != 0 || *end != '\0' || value < min || value > max)
        throw UsageError(what + " must be a number in " + range);
    return static_cast<std::int32_t>(value);
}

bool ParseBool(const std::string& text, const std::string& what) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "1" || lower == "true")
        return true;
    if (lower == "0" || lower == "false")
        return false;
    throw UsageError(what + " must be 0, 1, true or false");
}

void ExpectPositional(const CommandArgs& args, std::size_t min, std::size_t max, const std::string& command) {
    if (args.Positional.size() < min)
        throw UsageError(command + ": missing argument");
    if (args.Positional.size() > max)
        throw UsageError(command + ": unexpected argument " + args.Positional[max]);
}
