/*
 * Encodes and decodes TDateTime values, formats them with letter tokens, and parses the date-time
 * texts the service sends. Encoding validates every part, turns the date into a day count with
 * DaysFromCivil and adds the time of day as a fraction. Decoding rounds to the millisecond and
 * reverses this through CivilFromDays. FormatDateTime and FormatLongRussianDate both start from
 * DecodeDateTime. ParseTimestr trims its input and tries the locale form, the dd.mm.yyyy form and
 * the ISO form in that order; each ends in TryEncodeDateTime, so dates that do not exist are
 * rejected.
 */
#include "core/text/datetime.h"

#include "core/error.h"
#include "core/text/cp1251.h"
#include "core/text/trim.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace {

constexpr std::int64_t MSecsPerDay = 86400000;
constexpr std::int64_t UnixDateDelta = 25569; // 1970-01-01 - 1899-12-30
constexpr std::int64_t MinDay = -693593;      // 0001-01-01
constexpr std::int64_t MaxDay = 2958465;      // 9999-12-31

bool IsLeapYear(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int DaysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12; TryEncodeDateTime checks it before calling.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Proleptic Gregorian calendar, days relative to 1899-12-30.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // The years run from March, so February comes last and a leap day needs no special case;
    // January and February count in the previous year. Example: 1970-01-01 becomes year 1969 with
    // doy 306, the sum gives 0 days from 1970-01-01, and adding 25569 yields 25569.
    y -= m <= 2 ? 1 : 0;
    // Floors the division for negative years, so yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + UnixDateDelta;
}

void CivilFromDays(std::int64_t days, int& y, int& m, int& d) {
    // Shifts back to the March-based count the formulas below expect. mp 0 is March, and mp 10 and
    // 11 are January and February of the following year.
    const std::int64_t z = days - UnixDateDelta + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string Number(int value, int width) {
    std::string text = std::to_string(value);
    // Pads with leading zeros only: Number(7, 2) gives "07", and a longer number is kept whole.
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// Reads min..max digits at pos.
bool ReadDigits(const std::string& text, std::size_t& pos, int minCount, int maxCount, int& value) {
    int count = 0;
    value = 0;
    // Stops after maxCount digits even if more follow, leaving them for the next read. With at
    // most four digits, value cannot overflow.
    while (count < maxCount && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    return count >= minCount;
}

bool ReadChar(const std::string& text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// "hh:nn[:ss]" up to the end of text.
bool ReadTime(const std::string& text, std::size_t pos, int& h, int& n, int& s) {
    s = 0;
    // pos is a copy, so the caller's position is untouched. The hour takes one or two digits; the
    // minutes need exactly two.
    if (!ReadDigits(text, pos, 1, 2, h) || !ReadChar(text, pos, ':') || !ReadDigits(text, pos, 2, 2, n))
        return false;
    // Seconds are optional, but a colon after the minutes commits the parse to two more digits.
    if (ReadChar(text, pos, ':') && !ReadDigits(text, pos, 2, 2, s))
        return false;
    // Any trailing character rejects the whole text.
    return pos == text.size();
}

bool ParseRussianForm(const std::string& text, TDateTime& out) {
    std::size_t pos = 0;
    int d, m, y, h, n, s;
    if (!ReadDigits(text, pos, 1, 2, d) || !ReadChar(text, pos, '.') || !ReadDigits(text, pos, 1, 2, m) ||
        !ReadChar(text, pos, '.') || !ReadDigits(text, pos, 4, 4, y) || !ReadChar(text, pos, ' '))
        return false;
    // At least one space was required after the year; any further spaces are skipped here.
    while (ReadChar(text, pos, ' ')) {
    }
    return ReadTime(text, pos, h, n, s) && TryEncodeDateTime(y, m, d, h, n, s, 0, out);
}

bool ParseIsoForm(const std::string& text, TDateTime& out) {
    std::size_t pos = 0;
    int y, m, d, h, n, s;
    if (!ReadDigits(text, pos, 4, 4, y) || !ReadChar(text, pos, '-') || !ReadDigits(text, pos, 2, 2, m) ||
        !ReadChar(text, pos, '-') || !ReadDigits(text, pos, 2, 2, d))
        return false;
    // Date and time must be separated by a single 'T' or a single space.
    if (!ReadChar(text, pos, 'T') && !ReadChar(text, pos, ' '))
        return false;
    return ReadTime(text, pos, h, n, s) && TryEncodeDateTime(y, m, d, h, n, s, 0, out);
}

const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The short date and time formats of the locale the user's environment names.
bool ParseLocaleForm(const std::string& text, TDateTime& out) {
    // Loading a locale costs far more than the parse; a check may parse thousands.
    static const locale_t userLocale = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    // Without a usable environment locale, this form fails and ParseTimestr goes on to the fixed
    // forms.
    if (userLocale == static_cast<locale_t>(nullptr))
        return false;
    // strptime follows the thread's locale; switch this thread only.
    const locale_t previous = ::uselocale(userLocale);
    const std::string dateFormat = ::nl_langinfo_l(D_FMT, userLocale);
    const std::string timeFormat = ::nl_langinfo_l(T_FMT, userLocale);

    bool ok = false;
    std::tm tm{};
    if (!dateFormat.empty()) {
        if (const char* rest = ::strptime(text.c_str(), dateFormat.c_str(), &tm)) {
            rest = SkipBlanks(rest);
            if (*rest == '\0') {
                ok = true;
            } else if (!timeFormat.empty()) {
                // Resets the time fields so they hold only what the time format reads.
                tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
                const char* end = ::strptime(rest, timeFormat.c_str(), &tm);
                ok = end && *SkipBlanks(end) == '\0';
            }
        }
    }
    ::uselocale(previous);

    // A seconds field above 59 is clamped, because TryEncodeDateTime rejects it.
    return ok && TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                   tm.tm_sec > 59 ? 59 : tm.tm_sec, 0, out);
}

} // namespace

bool TryEncodeDateTime(int y, int m, int d, int h, int n, int s, int ms, TDateTime& value) {
    // Every part is validated before value is written, so false leaves value as it was.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return false;
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        return false;
    const auto date = static_cast<double>(DaysFromCivil(y, m, d));
    // The largest sum, 86 399 999 ms, fits an int.
    const double time = static_cast<double>(((h * 60 + n) * 60 + s) * 1000 + ms) / MSecsPerDay;
    // Days before 1899-12-30 subtract the time of day. Example: 1899-12-29 06:00 has day -1 and
    // fraction 0.25, giving -1.25.
    value = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms) {
    TDateTime value = 0;
    if (!TryEncodeDateTime(y, m, d, h, n, s, ms, value))
        throw Exception("Invalid argument to date encode");
    return value;
}

void DecodeDateTime(TDateTime value, int& y, int& m, int& d, int& h, int& n, int& s, int& ms) {
    std::int64_t day = 0;
    std::int64_t time = 0;
    // Range and finiteness are checked before converting to an integer, since converting an
    // infinite or huge double to an integer is undefined.
    if (std::isfinite(value) && value > MinDay - 1 && value < MaxDay + 1) {
        // Round to the millisecond, half to even, as the original run-time library does.
        const auto total = static_cast<std::int64_t>(std::nearbyint(value * MSecsPerDay));
        // Division truncates toward zero, and the time takes the absolute remainder. Example:
        // -1.25 gives total -108000000, so day is -1 and time is 21600000, which is 06:00.
        day = total / MSecsPerDay;
        time = (total < 0 ? -total : total) % MSecsPerDay;
        // Rounding can push a value just inside the range past its last day; that case also
        // decodes as day 0, which is 1899-12-30.
        if (day < MinDay || day > MaxDay)
            day = time = 0;
    }
    CivilFromDays(day, y, m, d);
    h = static_cast<int>(time / 3600000);
    n = static_cast<int>(time / 60000 % 60);
    s = static_cast<int>(time / 1000 % 60);
    ms = static_cast<int>(time % 1000);
}

TDateTime Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    // A leap second reported by localtime_r is clamped to 59, and nanoseconds are truncated to
    // whole milliseconds.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);

    std::string out;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char c = format[pos];
        // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
        // format.
        if (c == '\'' || c == '"') {
            const auto close = format.find(c, pos + 1);
            const auto end = close == std::string::npos ? format.size() : close;
            out.append(format, pos + 1, end - pos - 1);
            pos = close == std::string::npos ? end : close + 1;
            continue;
        }
        // Letters match regardless of case, but a run counts only repeats of the very same
        // character, so "Dd" is two one-letter day tokens.
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        std::size_t run = 1;
        while (pos + run < format.size() && format[pos + run] == c)
            ++run;
        // Any run of two or more pads to two digits, so "ddd" prints like "dd".
        const int width = run == 1 ? 1 : 2;
        switch (lower) {
        case 'd':
            out += Number(d, width);
            break;
        case 'm':
            out += Number(m, width);
            break;
        case 'y':
            // One or two y's give the last two digits of the year; three or more give four digits.
            out += run <= 2 ? Number(y % 100, 2) : Number(y, 4);
            break;
        case 'h':
            out += Number(h, width);
            break;
        case 'n':
            out += Number(n, width);
            break;
        case 's':
            out += Number(s, width);
            break;
        case 'z':
            // A single z prints without padding; two or more pad to three digits.
            out += Number(ms, run == 1 ? 1 : 3);
            break;
        default:
            // Every other character, separators included, is copied as many times as it repeats.
            out.append(run, c);
            break;
        }
        pos += run;
    }
    return out;
}

const std::string& GenitiveMonth(int month) {
    // Built once on the first call. A month outside 1..12 gets the empty string.
    static const std::string names[12] = {Cp("Января"),   Cp("Февраля"), Cp("Марта"),  Cp("Апреля"),
                                          Cp("Мая"),      Cp("Июня"),    Cp("Июля"),   Cp("Августа"),
                                          Cp("Сентября"), Cp("Октября"), Cp("Ноября"), Cp("Декабря")};
    static const std::string none;
    return month >= 1 && month <= 12 ? names[month - 1] : none;
}

// Points into GenitiveMonth's static strings, which live until the program ends.
const char* const GenitiveMonths[12] = {
    GenitiveMonth(1).c_str(), GenitiveMonth(2).c_str(),  GenitiveMonth(3).c_str(),  GenitiveMonth(4).c_str(),
    GenitiveMonth(5).c_str(), GenitiveMonth(6).c_str(),  GenitiveMonth(7).c_str(),  GenitiveMonth(8).c_str(),
    GenitiveMonth(9).c_str(), GenitiveMonth(10).c_str(), GenitiveMonth(11).c_str(), GenitiveMonth(12).c_str()};

std::string FormatLongRussianDate(TDateTime value) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
    // The day has no leading zero and the year is padded to four digits; 2004-03-05 gives "5", the
    // March genitive, "2004" and the abbreviation.
    return std::to_string(d) + " " + GenitiveMonth(m) + " " + Number(y, 4) + " " + Cp("г.");
}

bool ParseTimestr(const std::string& text, TDateTime& out) {
    const std::string trimmed(Trim(text));
    if (trimmed.empty())
        return false;
    // The locale form is tried first, so when the locale's short date also reads dd.mm.yyyy it
    // decides. A failed attempt leaves out unchanged.
    return ParseLocaleForm(trimmed, out) || ParseRussianForm(trimmed, out) || ParseIsoForm(trimmed, out);
}
