#pragma once

#include <string>

// Days since 1899-12-30 in local time, the time of day as the fraction. Before
// that day the time of day is the absolute value of the fraction (-1.25 is
// 1899-12-29 06:00). Written to files as its 8 raw bytes.
using TDateTime = double;

// The current local time, to the millisecond.
TDateTime Now();

// Gregorian date 1..9999, time 0:00:00.000..23:59:59.999. Invalid parts raise Exception.
TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms);
// The same without raising; false leaves value unchanged.
bool TryEncodeDateTime(int y, int m, int d, int h, int n, int s, int ms, TDateTime& value);
// Rounded to the millisecond. A value outside years 1..9999 (or not finite, as a
// damaged file may hold) decodes as 1899-12-30 00:00.
void DecodeDateTime(TDateTime value, int& y, int& m, int& d, int& h, int& n, int& s, int& ms);

// Tokens: d dd (day), m mm (month), yy yyyy (year), h hh (hour 0-23), n nn (minute),
// s ss (second), z zzz (millisecond); one letter without a leading zero, two with.
// Text in '...' or "..." and every other character are copied as they stand.
std::string FormatDateTime(const std::string& format, TDateTime value);

// Genitive month names, "Января" to "Декабря", windows-1251; month is 1..12.
const std::string& GenitiveMonth(int month);
extern const char* const GenitiveMonths[12];

// "5 Марта 2004 г." (windows-1251).
std::string FormatLongRussianDate(TDateTime value);

// A date-time text from the service: the user's locale short date then time
// (date alone allowed), else "dd.mm.yyyy hh:nn[:ss]", else "yyyy-mm-dd[ T]hh:nn[:ss]".
// False when nothing fits or the date does not exist; out is unchanged then.
bool ParseTimestr(const std::string& text, TDateTime& out);
