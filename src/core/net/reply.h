#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replies of the service are texts of elements <name>value</name>.

// Value of the first element called name; empty when there is none, when its
// closing tag is missing, or when the first closing tag lies before the value.
std::string ReadTag(std::string_view text, std::string_view name);

// A one-line excerpt: [B] [I] [U] codes (either case) dropped, CR and LF as
// spaces, at most limit characters, "..." appended when the text was cut.
std::string Digest(std::string_view text, int limit);
// How much of text its digest depends on: Digest of that beginning equals Digest of text.
std::size_t DigestSource(std::string_view text, int limit);

// text with the first occurrence of what replaced; unchanged when what is empty or absent.
std::string ReplaceFirst(std::string_view text, std::string_view what, std::string_view with);

// The verdict of "dopost" and "kmailsend": returns when status is exactly "OK",
// else raises "Ошибка: " + the service's error text, or the unknown-error text
// when the service gave none.
void CheckCommandStatus(std::string_view reply);

// The same verdict without raising: Accepted for a status of exactly "OK",
// Refused when the service gave an error text (failure is then "Ошибка: " + it),
// None when the reply says neither, so whether the service acted stays unknown.
enum class TCommandVerdict { Accepted, Refused, None };
TCommandVerdict ReadCommandVerdict(std::string_view reply, std::string& failure);

// A decimal element value as a number; a missing, empty or non-numeric text gives def.
std::int32_t TagToInt(std::string_view text, std::int32_t def = 0);

// "Повреждённый ответ сервера": a reply whose lists cannot be what the service sends.
std::string DamagedReply();

// The items of a list element of a reply (its "count", then prefix1, prefix2...),
// in number order up to count: only the elements that are present and hold
// something, never a count's worth of empty ones, so that memory follows the
// bytes received and not what a count claims.
struct TNumberedItems {
    std::vector<std::string_view> Items; // views into the list
    std::int32_t Count = 0;              // what "count" says; 0 when it says no number
    bool HasCount = false;               // "count" holds a number
    // More items than the list's bytes can carry: beyond the first 1024, the items
    // made, itemSize bytes each, would take more than twice the list's size (every
    // item of the service takes more bytes than half its size in memory). Those
    // past that were left out.
    bool OverBudget = false;
};
TNumberedItems ReadNumberedItems(std::string_view list, std::string_view prefix, std::size_t itemSize);
