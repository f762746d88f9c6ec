/*
 * Tests the date-time layer, where a TDateTime counts days from 30 December 1899 and holds the
 * time of day as the fraction. EncodeDateTime checks its parts and builds a value, and
 * DecodeDateTime splits one back, rounding to the millisecond. FormatDateTime and
 * FormatLongRussianDate turn values into the program's text forms, Now reads the local clock, and
 * ParseTimestr reads text back under a pinned C locale. Decoded and Parts let every check compare
 * all seven fields at once and print them on failure.
 */
#include "core/error.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

// The fields follow the argument order of EncodeDateTime and DecodeDateTime, so a brace list reads
// like the call it checks.
struct Parts {
    int Y, M, D, H, N, S, Ms;
    bool operator==(const Parts& o) const {
        return Y == o.Y && M == o.M && D == o.D && H == o.H && N == o.N && S == o.S && Ms == o.Ms;
    }
};

// Lets gtest print both sides of a failed comparison as a readable date instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Parts& p) {
    return out << p.Y << "-" << p.M << "-" << p.D << " " << p.H << ":" << p.N << ":" << p.S << "." << p.Ms;
}

// Parts{} zeroes every field before DecodeDateTime writes them through its reference arguments.
Parts Decoded(TDateTime value) {
    Parts p{};
    DecodeDateTime(value, p.Y, p.M, p.D, p.H, p.N, p.S, p.Ms);
    return p;
}

// Whole days are the integer part and the time of day the fraction: 5 March 2004 is 38051 days
// after the epoch, and noon adds 0.5.
TEST(DateTime, CountsDaysFrom30December1899) {
    EXPECT_EQ(0.0, EncodeDateTime(1899, 12, 30, 0, 0, 0, 0));
    EXPECT_EQ(1.0, EncodeDateTime(1899, 12, 31, 0, 0, 0, 0));
    EXPECT_EQ(38051.0, EncodeDateTime(2004, 3, 5, 0, 0, 0, 0));
    EXPECT_EQ(38051.5, EncodeDateTime(2004, 3, 5, 12, 0, 0, 0));
    EXPECT_EQ(25569.0, EncodeDateTime(1970, 1, 1, 0, 0, 0, 0));
    // Before the epoch the time of day is added away from zero.
    EXPECT_EQ(-1.25, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
    EXPECT_EQ(-693593.0, EncodeDateTime(1, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(2958465.0, EncodeDateTime(9999, 12, 31, 0, 0, 0, 0));
    // Decoding reverses that rule. -1.25 is 29 December at 06:00, and -0.25 is 30 December at
    // 06:00, because a negative value under one day still lies in the epoch day, with the time
    // read from the fraction's magnitude.
    EXPECT_EQ(Parts({1899, 12, 29, 6, 0, 0, 0}), Decoded(-1.25));
    EXPECT_EQ(Parts({1899, 12, 30, 6, 0, 0, 0}), Decoded(-0.25));
}

// The cases cover a leap day, the last millisecond of a day on both sides of the epoch, and years
// 1 and 9999. Any precision lost in the floating-point encode or decode shows up as a changed
// field.
TEST(DateTime, EncodeAndDecodeRoundTrip) {
    const Parts cases[] = {
        {2004, 3, 5, 9, 7, 3, 0},        {2000, 2, 29, 23, 59, 59, 999}, {1900, 2, 28, 0, 0, 0, 1},
        {1899, 12, 29, 23, 59, 59, 999}, {1800, 6, 15, 13, 45, 30, 500}, {1, 1, 1, 0, 0, 0, 0},
        {9999, 12, 31, 23, 59, 59, 999}, {2024, 12, 31, 12, 0, 0, 0},    {1970, 1, 1, 0, 0, 0, 1},
    };
    for (const Parts& p : cases)
        EXPECT_EQ(p, Decoded(EncodeDateTime(p.Y, p.M, p.D, p.H, p.N, p.S, p.Ms))) << p;
}

TEST(DateTime, RoundsToTheMillisecond) {
    // One millisecond as a fraction of a day, which has 86,400,000 of them.
    const TDateTime msec = 1.0 / 86400000;
    const TDateTime base = EncodeDateTime(2004, 3, 5, 23, 59, 59, 999);
    // 0.3 of a millisecond rounds down, so the value stays at 999 ms.
    EXPECT_EQ(Parts({2004, 3, 5, 23, 59, 59, 999}), Decoded(base + 0.3 * msec));
    EXPECT_EQ(Parts({2004, 3, 6, 0, 0, 0, 0}), Decoded(base + 0.7 * msec)); // carries into the next day
}

// Out-of-range parts, including year 0 and hour 24, throw Exception. Values that are not finite or
// lie far outside the date range do not throw: they decode to the epoch.
TEST(DateTime, RejectsImpossibleDatesAndDamagedValues) {
    EXPECT_THROW(EncodeDateTime(2003, 2, 29, 0, 0, 0, 0), Exception);
    EXPECT_THROW(EncodeDateTime(2004, 13, 1, 0, 0, 0, 0), Exception);
    EXPECT_THROW(EncodeDateTime(2004, 1, 1, 24, 0, 0, 0), Exception);
    EXPECT_THROW(EncodeDateTime(0, 1, 1, 0, 0, 0, 0), Exception);
    const Parts epoch{1899, 12, 30, 0, 0, 0, 0};
    EXPECT_EQ(epoch, Decoded(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(epoch, Decoded(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(epoch, Decoded(1e300));
}

// Single letters print without padding, and doubled ones pad to two digits. yy gives the year's
// last two digits, and text in single or double quotes is copied without its quotes.
TEST(DateTime, FormatsTheProgramsFormats) {
    const TDateTime morning = EncodeDateTime(2004, 3, 5, 9, 7, 3, 0);
    EXPECT_EQ("5-3-2004-9-7", FormatDateTime("d-m-yyyy-h-n", morning));
    EXPECT_EQ("05.03.2004 09:07", FormatDateTime("dd.mm.yyyy hh:nn", morning));
    EXPECT_EQ("05.03.2004 9:7", FormatDateTime("dd.mm.yyyy h:n", morning));
    EXPECT_EQ("09:07", FormatDateTime("hh:nn", morning));
    EXPECT_EQ("03 3 04", FormatDateTime("ss s yy", morning));

    const TDateTime evening = EncodeDateTime(2012, 11, 25, 23, 45, 59, 0);
    EXPECT_EQ("25-11-2012-23-45", FormatDateTime("d-m-yyyy-h-n", evening));
    EXPECT_EQ("25.11.2012 23:45", FormatDateTime("dd.mm.yyyy hh:nn", evening));
    EXPECT_EQ("00:05", FormatDateTime("hh:nn", EncodeDateTime(2004, 1, 1, 0, 5, 0, 0)));
    EXPECT_EQ("day 5, at 9", FormatDateTime("'day' d, \"at\" h", morning));
}

// The long form is day, genitive month name, year and "г.". Both the month table and GenitiveMonth
// must give the same text as Cp gives for each name.
TEST(DateTime, FormatsTheLongRussianDate) {
    EXPECT_EQ(Cp("5 Марта 2004 г."), FormatLongRussianDate(EncodeDateTime(2004, 3, 5, 9, 7, 0, 0)));
    EXPECT_EQ(Cp("1 Января 2005 г."), FormatLongRussianDate(EncodeDateTime(2005, 1, 1, 0, 5, 0, 0)));
    const char* const names[12] = {"Января", "Февраля", "Марта",    "Апреля",  "Мая",    "Июня",
                                   "Июля",   "Августа", "Сентября", "Октября", "Ноября", "Декабря"};
    // GenitiveMonths is indexed from 0, while GenitiveMonth takes a month from 1 to 12.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(Cp(names[i]), GenitiveMonths[i]);
        EXPECT_EQ(Cp(names[i]), GenitiveMonth(i + 1));
    }
}

// The expected value is read before Now and drops milliseconds, so Now may only equal or exceed
// it.
TEST(DateTime, NowIsTheLocalTime) {
    const std::time_t before = std::time(nullptr);
    const TDateTime now = Now();
    std::tm local{};
    ::localtime_r(&before, &local);
    // tm_sec may reach 60 on a leap second, so it is clamped to 59 to keep a valid second.
    const TDateTime expected = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                              local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, 0);
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 5.0 / 86400); // a few seconds at most
}

// ParseTimestr reads the locale the environment names; the tests fix it.
class TimestrTest : public ::testing::Test {
protected:
    // Saves LC_ALL so TearDown can restore it exactly, then forces the C locale, whose short
    // date-time form is %m/%d/%y %H:%M:%S.
    void SetUp() override {
        if (const char* value = std::getenv("LC_ALL"))
            Saved = value;
        ::setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        if (Saved)
            ::setenv("LC_ALL", Saved->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
    // Left empty when LC_ALL was unset, which tells that case apart from a variable set to an
    // empty value.
    std::optional<std::string> Saved;
};

// ParseTimestr accepts the locale's own form, with or without the time. It also accepts
// day.month.year with hours, minutes and optional seconds, where the day, month and hour may have
// one digit, and ISO year-month-day followed by a space or T and the time. Surrounding spaces and
// line ends are ignored.
TEST_F(TimestrTest, ReadsTheLocaleAndTheTwoFallbackForms) {
    struct Case {
        std::string Text;
        Parts Expected;
    };
    const Case cases[] = {
        {"03/05/04 09:07:30", {2004, 3, 5, 9, 7, 30, 0}}, // the C locale: %m/%d/%y %H:%M:%S
        {"03/05/04", {2004, 3, 5, 0, 0, 0, 0}},           {"05.03.2004 09:07", {2004, 3, 5, 9, 7, 0, 0}},
        {"5.3.2004 9:07:45", {2004, 3, 5, 9, 7, 45, 0}},  {" 25.11.2012 23:45 \r\n", {2012, 11, 25, 23, 45, 0, 0}},
        {"2004-03-05 09:07", {2004, 3, 5, 9, 7, 0, 0}},   {"2004-03-05T09:07:08", {2004, 3, 5, 9, 7, 8, 0}},
    };
    for (const Case& c : cases) {
        // -1 decodes to 29 December 1899, so a parse that returned true without writing the value
        // would fail the decode check.
        TDateTime value = -1;
        ASSERT_TRUE(ParseTimestr(c.Text, value)) << c.Text;
        EXPECT_EQ(c.Expected, Decoded(value)) << c.Text;
    }
}

// Each refusal must leave the value untouched. Refused inputs include a dotted or ISO date with no
// time, a two-digit dotted year, a one-digit minute, unpadded ISO parts, an impossible day, month
// or hour, a wrong separator and trailing text.
TEST_F(TimestrTest, RefusesWhatFitsNoForm) {
    for (const char* text : {"", "   ", "garbage", "05.03.2004", "31.02.2004 10:00", "05.03.2004 24:00",
                             "05.03.2004 09:07 extra", "2004-3-5 09:07", "2004-03-05", "2004-03-05X09:07",
                             "05.03.04 09:07", "13/45/04 09:07:30", "05.03.2004 09:7"}) {
        TDateTime value = 123.5;
        EXPECT_FALSE(ParseTimestr(text, value)) << text;
        EXPECT_EQ(123.5, value) << text;
    }
}

} // namespace
