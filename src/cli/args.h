#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The options of one command: "--name VALUE", "--name=VALUE" or a flag "--name";
// "--" ends the options. Anything else is a positional argument.
struct CommandArgs {
    std::map<std::string, std::string> Values; // option name without dashes -> UTF-8 value
    std::set<std::string> Flags;
    std::vector<std::string> Positional;

    bool Has(const std::string& name) const { return Values.count(name) != 0; }
    bool Flag(const std::string& name) const { return Flags.count(name) != 0; }
};

// valueOptions take a value, flagOptions none; any other option is a UsageError.
CommandArgs ParseCommandArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                             const std::set<std::string>& flagOptions);

// A decimal number within min..max, else UsageError naming what.
std::int32_t ParseNumber(const std::string& text, std::int64_t min, std::int64_t max, const std::string& what);
// 0, 1, true or false (any letter case), else UsageError.
bool ParseBool(const std::string& text, const std::string& what);

// Raises UsageError unless there are between min and max positional arguments.
void ExpectPositional(const CommandArgs& args, std::size_t min, std::size_t max, const std::string& command);
