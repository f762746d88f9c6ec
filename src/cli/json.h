#pragma once

#include <string>
#include <vector>

// The --json output of the listing commands: one UTF-8 document per run.
// Strings are escaped so that no text from the service can end a string early
// or reach a terminal as a control character.

// A JSON string literal of a UTF-8 text: quote and backslash escaped, every C0 and
// C1 control character, DEL, U+2028 and U+2029 as \uXXXX, a byte that is not
// UTF-8 as U+FFFD.
std::string JsonString(const std::string& utf8);

// The members of one object, in the order they are added.
class JsonObject {
public:
    // A windows-1251 text of the core; its line breaks become "\n".
    JsonObject& Text(const char* name, const std::string& cp1251);
    JsonObject& Utf8(const char* name, const std::string& utf8);
    JsonObject& Number(const char* name, long long value);
    JsonObject& Bool(const char* name, bool value);
    // value is already JSON (an array or an object).
    JsonObject& Raw(const char* name, const std::string& value);

    std::string Str() const { return "{" + Members + "}"; }

private:
    void Name(const char* name);
    std::string Members;
};

// A JSON array of values that are already JSON.
std::string JsonArray(const std::vector<std::string>& values);

// Writes the document and a line feed to stdout.
void PrintJson(const std::string& document);
